# The page pipeline, the status record and page sending (filled in with them).
