/* Resource numbers of the paper table and the paper names. Only #defines:
   the resource scripts of both driver libraries include this file too. */
#ifndef VNX2_PAPERS_RESOURCE_H
#define VNX2_PAPERS_RESOURCE_H

/* Custom resource type of the paper table and the default paper code. */
#define PAPER_RESOURCE_TYPE 200
#define PAPER_TABLE_RESOURCE 100
#define DEFAULT_PAPER_RESOURCE 101

/* Name strings of the twelve papers (the interface library's string table). */
#define IDS_PAPER_LETTER 78
#define IDS_PAPER_A4 80
#define IDS_PAPER_B5 81
#define IDS_PAPER_ENV_DL 82
#define IDS_PAPER_ENV_10 83
#define IDS_PAPER_ENV_C5 84
#define IDS_PAPER_ENV_MONARCH 85
#define IDS_PAPER_EXECUTIVE 86
#define IDS_PAPER_CARD 94
/* The custom papers' default names are their paper names. */
#define IDS_CUSTOM_PAPER_1 95
#define IDS_CUSTOM_PAPER_2 96
#define IDS_CUSTOM_PAPER_3 97

/* Paper ids of the three custom papers and of the index card. */
#define DMPAPER_CUSTOM_1 580
#define DMPAPER_CUSTOM_2 581
#define DMPAPER_CUSTOM_3 582
#define DMPAPER_INDEX_CARD 570

/* Units of a paper row: 0.001 inch or 0.1 mm. */
#define PAPER_UNIT_MIL 1000
#define PAPER_UNIT_TENTH_MM 254

#endif
