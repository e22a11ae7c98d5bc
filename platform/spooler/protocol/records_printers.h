// Records of the spooler's printers requests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vnx2::spooler::protocol {

// A printer: PRINTER_INFO_2's fields, as the printer's key keeps them.
struct PrinterRecord {
    std::u16string name;
    std::u16string share;
    std::u16string port;
    std::u16string driver;
    std::u16string comment;
    std::u16string location;
    std::u16string sepfile;
    std::u16string print_processor;
    std::u16string datatype;
    std::u16string parameters;
    // Kept as raw bytes since a DEVMODE varies in length with the driver's private part; the
    // vector's size is the only length stored.
    std::vector<uint8_t> devmode;
    uint32_t attributes = 0;
    uint32_t priority = 1;
    uint32_t default_priority = 0;
    uint32_t start_time = 0;
    uint32_t until_time = 0;
    uint32_t status = 0;
    uint32_t jobs = 0;
    uint32_t not_selected_timeout = 15000;
    uint32_t retry_timeout = 45000;
    std::u16string server;  // "\\NAME" for a printer of another machine, else empty

    // Visits the fields in declaration order. A field added to the struct but not listed here
    // never reaches the visitor, so a decoded record would keep its default.
    template <class V>
    void visit(V& v)
    {
        v(name), v(share), v(port), v(driver), v(comment), v(location), v(sepfile), v(print_processor);
        v(datatype), v(parameters), v(devmode), v(attributes), v(priority), v(default_priority);
        v(start_time), v(until_time), v(status), v(jobs), v(not_selected_timeout), v(retry_timeout), v(server);
    }
};

// A driver: DRIVER_INFO_3's fields, file names as full paths.
struct DriverRecord {
    // A record whose sender leaves this alone says version 3, not 0.
    uint32_t version = 3;
    std::u16string name;
    std::u16string environment;
    std::u16string driver_path;
    std::u16string data_file;
    std::u16string config_file;
    std::u16string help_file;
    // One string per file, where DRIVER_INFO_3 itself has a single double-null-terminated list, so
    // code filling that structure has to join them.
    std::vector<std::u16string> dependent_files;
    std::u16string monitor;
    std::u16string datatype;

    template <class V>
    void visit(V& v)
    {
        v(version), v(name), v(environment), v(driver_path), v(data_file), v(config_file), v(help_file);
        v(dependent_files), v(monitor), v(datatype);
    }
};

struct FormRecord {
    uint32_t flags = 0;
    std::u16string name;
    int32_t cx = 0, cy = 0;
    // Signed like the LONGs of a Windows RECTL, so copying between the two keeps negative edges.
    int32_t left = 0, top = 0, right = 0, bottom = 0;

    template <class V>
    void visit(V& v) { v(flags), v(name), v(cx), v(cy), v(left), v(top), v(right), v(bottom); }
};

struct PortRecord {
    std::u16string name;
    std::u16string monitor;
    std::u16string description;
    // Bits as in PORT_INFO_2, so they combine: PORT_TYPE_WRITE | PORT_TYPE_READ is 3.
    uint32_t type = 0;

    template <class V>
    void visit(V& v) { v(name), v(monitor), v(description), v(type); }
};

struct MonitorRecord {
    std::u16string name;
    std::u16string environment;
    std::u16string dll;

    template <class V>
    void visit(V& v) { v(name), v(environment), v(dll); }
};

// One value of a printer's PrinterDriverData key.
struct DataValue {
    std::u16string name;
    uint32_t type = 0;
    // The bytes as stored, to be read according to type; nothing here checks that the two agree or
    // that text ends in a null.
    std::vector<uint8_t> data;

    template <class V>
    void visit(V& v) { v(name), v(type), v(data); }
};

}  // namespace vnx2::spooler::protocol
