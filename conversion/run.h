// The conversion run: prompt for the station file's name, connect the
// station file and the table file, read, write, and end.
#ifndef TSF_CONVERSION_RUN_H_
#define TSF_CONVERSION_RUN_H_

#include <array>
#include <string_view>

#include "conversion/station_reader.h"
#include "records/os.h"
#include "records/status.h"
#include "records/units.h"

namespace tsf {

inline constexpr std::size_t kNameLength = 40;
using FileName = std::array<char, kNameLength>;

// The table file's name: the typed name without its leading blanks, up to
// its next blank, followed by "_tsf", cut or blank-padded to 40 characters.
FileName TableFileName(const FileName& infl);

// The message of the refusal to write the tables into the station file.
inline constexpr const char* kTableIsStation = "Table file would replace the station file";

// The conversion of the station file on unit 69 into the tables on unit 70,
// shared by every way of running the program: the grid fill, the reading
// phase and, unless an error exit ended it (`*end`, `*exit`), the writing
// phase with `label` in the header lines. The units stay connected. With an
// `observer`, each line read is also handed to it (the line checks).
Status ConvertStation(Units& units, std::string_view label, StationSummary* summary, ReadEnd* end,
                      ErrorExit* exit, ReadObserver* observer = nullptr);

// Runs one conversion on the console and files that `os` gives, from the
// grid fill to the end, and returns the exit status: 0 for an orderly end
// (a halt request included), 255 after a failure or an error exit.
int RunConversion(Os& os);

}  // namespace tsf

#endif  // TSF_CONVERSION_RUN_H_
