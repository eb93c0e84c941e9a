#include "conversion/batch.h"

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "conversion/csv_writer.h"
#include "conversion/grid.h"
#include "conversion/line_check.h"
#include "conversion/quality_check.h"
#include "conversion/quality_recorder.h"
#include "conversion/read_fan_out.h"
#include "conversion/run.h"
#include "conversion/station_reader.h"
#include "conversion/svg_writer.h"
#include "conversion/table_writer.h"
#include "records/halt.h"

namespace tsf {

namespace {

constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;
constexpr int kExitConverted = 0;
constexpr int kExitFileFailed = 1;
constexpr int kExitUsage = 2;
constexpr std::string_view kStandardStream = "-";
constexpr std::string_view kTableSuffix = "_tsf";

// A message: a reader of standard error that takes nothing does not keep a
// halt request waiting (see WriteUnlessHalted).
void WriteAll(Os& os, int fd, std::string_view text) { (void)WriteUnlessHalted(os, fd, text); }

std::string TableName(const Options& options, const std::string& file) {
  if (options.has_output) return options.output;
  if (file == kStandardStream) return std::string(kStandardStream);
  return file + std::string(kTableSuffix);
}

Status ConnectStation(Units& units, const FileJob& job) {
  if (job.station == kStandardStream) return units.ConnectStandard(kStationUnit, OpenStatus::kOld);
  return units.ConnectPath(kStationUnit, job.station, OpenStatus::kOld);
}

// An error exit of the reading phase, as a failure of its line.
Failure ErrorExitFailure(const ErrorExit& exit) {
  Failure failure = exit.cause;
  failure.unit = kStationUnit;
  failure.line = exit.line;
  if (failure.kind == Failure::Kind::kLayer) {
    failure.text += " (";
    if (exit.in_month) {
      failure.text += MonthName(exit.month);
      failure.text += ' ';
    } else {
      failure.text += "year ";
    }
    failure.text += std::to_string(exit.yr);
    failure.text += ')';
  }
  return failure;
}

// Writes each warning about a station file to standard error as it is found.
class WarningWriter : public FindingSink {
 public:
  WarningWriter(Os& os, std::string file) : os_(os), file_(std::move(file)) {}
  void Report(const LineFinding& finding) override {
    WriteAll(os_, kStandardError, WarningLine(file_, finding));
  }

 private:
  Os& os_;
  std::string file_;  // as shown
};

// "3 warnings", "1 suspect value"
std::string Counted(std::int64_t count, const char* one, const char* more) {
  return std::to_string(count) + ' ' + (count == 1 ? one : more);
}

// --strict: the FILE gave warnings or suspect values and is not converted.
Failure NotConverted(const FileJob& job) {
  std::string found;
  if (job.warnings > 0) found = Counted(job.warnings, "warning", "warnings");
  if (job.warnings > 0 && job.suspects > 0) found += " and ";
  if (job.suspects > 0) found += Counted(job.suspects, "suspect value", "suspect values");
  return Failure::Layer("not converted: " + found + " (--strict)", Statement::kClose,
                        kStationUnit);  // of the FILE, not of a line
}

// The quality checks over the grid of the FILE just read: each finding on
// standard error, in line order. Returns how many there were.
std::int64_t ReportSuspects(Os& os, const FileJob& job, QualityRecorder& recorder) {
  const std::string shown = ShownName(job.NameOf(kStationUnit));
  const std::vector<SuspectFinding> found = CheckQuality(recorder.Years());
  for (const SuspectFinding& finding : found) {
    WriteAll(os, kStandardError, SuspectLine(shown, finding));
  }
  return static_cast<std::int64_t>(found.size());
}

// --check: the reading phase alone, into the grid; no table file.
Status CheckStation(Units& units, ReadObserver* observer) {
  StationSummary summary;
  ReadEnd end = ReadEnd::kEndOfFile;
  ErrorExit exit;
  FillGrid();
  TSF_RETURN_IF_ERROR(ReadStation(units, &summary, &end, &exit, observer));
  if (end == ReadEnd::kErrorExit) return ErrorExitFailure(exit);
  return units.Complete(kStationUnit);
}

Status ConvertSteps(Units& units, const Options& options, FileJob& job) {
  TSF_RETURN_IF_ERROR(ConnectStation(units, job));
  WarningWriter warnings(units.os(), ShownName(job.NameOf(kStationUnit)));
  LineChecker line_checker(warnings);
  // The quality checks look at the whole grid once the FILE is read; while
  // it is read, the recorder notes which lines hold the values.
  std::optional<QualityRecorder> recorder;
  if (options.check || options.qc) recorder.emplace();
  std::optional<ReadFanOut> both;
  ReadObserver* observer =
      Observing(options.warnings ? &line_checker : nullptr, recorder ? &*recorder : nullptr, &both);
  if (options.check) {
    const Status checked = CheckStation(units, observer);
    job.warnings = line_checker.findings();
    TSF_RETURN_IF_ERROR(checked);
    job.suspects = ReportSuspects(units.os(), job, *recorder);
    return {};
  }
  const std::string table = TableName(options, job.station);
  TSF_RETURN_IF_ERROR(ConnectOutput(units, job, kTableUnit, table));
  if (options.csv) TSF_RETURN_IF_ERROR(ConnectOutput(units, job, kCsvUnit, table + ".csv"));
  if (options.svg) TSF_RETURN_IF_ERROR(ConnectOutput(units, job, kPictureUnit, table + ".svg"));
  StationSummary summary;
  ReadEnd end = ReadEnd::kEndOfFile;
  ErrorExit exit;
  const Status converted = ConvertStation(units, options.label, &summary, &end, &exit, observer);
  job.warnings = line_checker.findings();
  TSF_RETURN_IF_ERROR(converted);
  if (end == ReadEnd::kErrorExit) return ErrorExitFailure(exit);
  if (recorder) job.suspects = ReportSuspects(units.os(), job, *recorder);
  // The table file (and every other output) is left as it was.
  if (options.strict && (job.warnings > 0 || job.suspects > 0)) return NotConverted(job);
  if (options.svg) {
    // The picture is the station's: its label as given, or its file's name.
    const std::string title = options.has_label ? options.label_text : job.NameOf(kStationUnit);
    TSF_RETURN_IF_ERROR(WritePicture(*units.Find(kPictureUnit), summary, {title, options.scale}));
  }
  if (options.csv) {
    const std::string_view station = options.has_label ? options.label_text : job.station;
    TSF_RETURN_IF_ERROR(WriteCsv(*units.Find(kCsvUnit), summary, station));
  }
  TSF_RETURN_IF_ERROR(units.Complete(kStationUnit));
  return units.CompleteAll();
}

void AppendLine(std::string* text, std::int64_t line) {
  *text += ':';
  *text += std::to_string(line);
}

// True when `path` names a character or block device (links followed).
bool IsDevice(Os& os, const std::string& path) {
  struct stat info {};
  return os.PathStat(path.c_str(), &info) == 0 && (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode));
}

// True when `failure` says that the reader of an output has gone: a pipe
// closed early, such as by `head`. The run then ends quietly, as it would
// by SIGPIPE had the signal not been ignored for the dialogue's sake.
bool ReaderGone(const Failure& failure) {
  return failure.kind == Failure::Kind::kSystem && failure.error == EPIPE &&
         failure.unit != kStationUnit;
}

// Each FILE in turn. Returns the signal that ends the batch early: that of
// a halt request, or SIGPIPE when the reader of an output has gone; 0 when
// every FILE had its turn.
int ConvertFiles(Units& units, const Options& options, int* exit_status) {
  const bool headers = options.echo && options.files.size() > 1;
  RecordUnit& console = units.console();
  bool first = true;
  for (const std::string& file : options.files) {
    if (HaltSignal() != 0) return HaltSignal();
    if (headers) {
      if (!first) (void)console.WriteRecord("", true);
      (void)console.WriteRecord("==> " + ShownName(file) + " <==", true);
    }
    first = false;
    FileJob job;
    job.station = file;
    const Status status = ConvertFile(units, options, job);
    // Any unit still connected is left as it was: new files removed.
    (void)units.DisconnectAll();
    if (status.halted()) return HaltSignal();
    if (status.failed() && ReaderGone(status.failure())) return SIGPIPE;
    if (status.failed()) {
      WriteAll(units.os(), kStandardError, FailureLine(job, status.failure()));
      *exit_status = kExitFileFailed;
    }
    // --check: anything found makes the exit status 1.
    if (options.check && (job.warnings > 0 || job.suspects > 0)) *exit_status = kExitFileFailed;
  }
  return HaltSignal();
}

}  // namespace

std::string FileJob::NameOf(int unit) const {
  if (unit == kStationUnit) return station == kStandardStream ? "standard input" : station;
  for (std::size_t i = 0; i < output_count; ++i) {
    if (outputs[i].unit != unit) continue;
    return outputs[i].name == kStandardStream ? "standard output" : outputs[i].name;
  }
  return station;
}

std::string ShownName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7f) {
      shown += c;
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c == '\r') {
      shown += "\\r";
    } else {
      char escaped[8];
      (void)std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    }
  }
  return shown;
}

Status ConnectOutput(Units& units, FileJob& job, int unit, std::string_view name) {
  if (job.output_count < FileJob::kMaxOutputs) {
    job.outputs[job.output_count++] = {unit, std::string(name)};
  }
  if (name == kStandardStream) {
    TSF_RETURN_IF_ERROR(units.ConnectStandard(unit, OpenStatus::kUnknown));
  } else {
    TSF_RETURN_IF_ERROR(units.ConnectPath(unit, name, OpenStatus::kReplace));
  }
  // Writing into the station file itself would destroy it. A terminal may
  // well be both, and is no file to protect.
  const RecordUnit* station = units.Find(kStationUnit);
  const RecordUnit& output = *units.Find(unit);
  if (station != nullptr && output.SameFile(*station) && station->is_regular_file()) {
    return Failure::Layer(kTableIsStation, Statement::kOpen, unit);
  }
  return {};
}

Status ConvertFile(Units& units, const Options& options, FileJob& job) {
  Status status = ConvertSteps(units, options, job);
  if (!status.failed()) return status;
  Failure& failure = status.failure();
  // A line that could not be read names itself.
  const RecordUnit* station = units.Find(kStationUnit);
  const bool line_failure = failure.unit == kStationUnit && failure.statement == Statement::kRead &&
                            failure.kind == Failure::Kind::kLayer;
  if (line_failure && failure.line == 0 && station != nullptr) {
    failure.line = station->line_number();
  }
  return status;
}

std::string FailureLine(const FileJob& job, const Failure& failure) {
  std::string line = "tsf: " + ShownName(job.NameOf(failure.unit));
  if (failure.unit == kStationUnit && failure.line > 0 && failure.kind == Failure::Kind::kLayer) {
    AppendLine(&line, failure.line);
  }
  line += ": ";
  line += failure.Message();
  line += '\n';
  return line;
}

int RunCommandLine(Os& os, int argc, char* const argv[]) {
  const Options options = ParseCommandLine(argc, argv);
  switch (options.mode) {
    case Options::Mode::kHelp: WriteAll(os, kStandardOutput, HelpText()); return kExitConverted;
    case Options::Mode::kVersion:
      WriteAll(os, kStandardOutput, VersionText());
      return kExitConverted;
    case Options::Mode::kUsageError:
      WriteAll(os, kStandardError, "tsf: " + options.problem + "\n" + UsageText());
      return kExitUsage;
    case Options::Mode::kConvert: break;
  }
  // A picture goes beside a table file; a device has no place beside it.
  if (options.svg && options.has_output && IsDevice(os, options.output)) {
    WriteAll(os, kStandardError,
             "tsf: --svg cannot be used with tables on a device\n" + UsageText());
    return kExitUsage;
  }
  Units units(os);
  units.halt().TakeAtOnce();
  int exit_status = kExitConverted;
  if (Status attached = units.console().AttachConsole(); attached.failed()) {
    WriteAll(os, kStandardError, "tsf: " + attached.failure().Message() + "\n");
    return kExitFileFailed;
  }
  units.console().set_silent(!options.echo);
  if (const int signal = ConvertFiles(units, options, &exit_status); signal != 0) {
    (void)units.DisconnectAll();
    os.EndBySignal(signal);
    return 128 + signal;  // where the signal did not end the process
  }
  return exit_status;
}

}  // namespace tsf
