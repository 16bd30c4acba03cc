// The EDS reader: turns every object and sub-entry section of an EDS (an INI
// file, UTF-8) into a classic CAN record. GUI thread; a section that stands
// for a run of dynamic sub-indices asks the connected device how many it has
// (an SDO read that waits as long as the link's own time-out).
#pragma once

#include <QString>

#include <functional>

struct ClassicHost;
class ParamEntryMap;

// How many dynamic sub-indices the object `index` (4 hex digits) has: the
// value of its sub-index 0, 0 to 255.
using DynamicSubIndexCount = std::function<int(const QString& index)>;

// Reads the file at edsPath into `map` (which it does not clear first): a
// record per object section ("1018") and per sub-entry ("1018sub1"), named
// "<sub-index as three decimals> <section> <ParameterName>" (no sub-index
// digits for an object), with its sub-entries listed in the childNames of the
// object section of their own index, read before them. A section "xxxxsub0"
// of an index from A000 to BFFF makes the next section of that same index
// that makes records stand for as many sub-indices as the device reports; a
// section of another index ends the count. Sections of 1021 (the stored EDS)
// make no record. A missing file is one red line, and so is each
// section whose index or sub-index is no number or does not fit an SDO
// address (16 and 8 bits), or whose DataType is a number past the one-byte
// type code: such a section makes no record.
void readEds(const QString& edsPath, ParamEntryMap& map, const ClassicHost& host);
// The same, with the count of dynamic sub-indices answered by `count` in place
// of the device.
void readEds(const QString& edsPath, ParamEntryMap& map, const ClassicHost& host, const DynamicSubIndexCount& count);
