#include "conversion/batch.h"

#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

#include "conversion/csv_writer.h"
#include "conversion/failure_words.h"
#include "conversion/file_outputs.h"
#include "conversion/file_turns.h"
#include "conversion/grid.h"
#include "conversion/line_check.h"
#include "conversion/progress_line.h"
#include "conversion/quality_check.h"
#include "conversion/quality_recorder.h"
#include "conversion/read_fan_out.h"
#include "conversion/run.h"
#include "conversion/run_csv.h"
#include "conversion/station_reader.h"
#include "conversion/svg_writer.h"
#include "conversion/table_writer.h"
#include "records/halt.h"
#include "records/output_batch.h"

namespace tsf {

namespace {

constexpr int kStandardOutput = 1;
constexpr int kStandardError = 2;
constexpr int kExitConverted = 0;
constexpr int kExitFileFailed = 1;
constexpr int kExitUsage = 2;
constexpr std::string_view kStandardStream = "-";

// A message: a reader of standard error that takes nothing does not keep a
// halt request waiting (see WriteUnlessHalted).
void WriteAll(Os& os, int fd, std::string_view text) { (void)WriteUnlessHalted(os, fd, text); }

// The station file, with a UTF-8 byte-order mark at its start skipped.
Status ConnectStation(Units& units, const FileJob& job) {
  TSF_RETURN_IF_ERROR(job.station == kStandardStream
                          ? units.ConnectStandard(kStationUnit, OpenStatus::kOld)
                          : units.ConnectPath(kStationUnit, job.station, OpenStatus::kOld));
  units.Find(kStationUnit)->SkipByteOrderMark();
  return {};
}

// An error exit of the reading phase, as a failure of its line: a value
// that is not a number is named, with the month and year that the line was
// read as.
Failure ErrorExitFailure(const ErrorExit& exit, Units& units) {
  Failure failure = exit.cause;
  failure.unit = kStationUnit;
  failure.line = exit.line;
  if (failure.kind == Failure::Kind::kLayer && exit.in_month && failure.text == kIllegalCharacter) {
    const std::string words =
        NotANumber(units.Find(kStationUnit)->last_record(), exit.month, exit.yr);
    if (!words.empty()) {
      failure.text += words;
      return failure;
    }
  }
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
  WarningWriter(ProgressLine& messages, std::string file)
      : messages_(messages), file_(std::move(file)) {}
  void Report(const LineFinding& finding) override {
    messages_.Message(WarningLine(file_, finding));
  }

 private:
  ProgressLine& messages_;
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
std::int64_t ReportSuspects(ProgressLine& messages, const FileJob& job, QualityRecorder& recorder) {
  const std::string shown = ShownName(job.NameOf(kStationUnit));
  const std::vector<SuspectFinding> found = CheckQuality(recorder.Years());
  for (const SuspectFinding& finding : found) {
    messages.Message(SuspectLine(shown, finding));
  }
  return static_cast<std::int64_t>(found.size());
}

// The reading phase alone, into the grid: --check, and --no-tables.
Status ReadOnly(Units& units, StationSummary* summary, ReadObserver* observer) {
  ReadEnd end = ReadEnd::kEndOfFile;
  ErrorExit exit;
  FillGrid();
  TSF_RETURN_IF_ERROR(ReadStation(units, summary, &end, &exit, observer));
  if (end == ReadEnd::kErrorExit) return ErrorExitFailure(exit, units);
  return units.Complete(kStationUnit);
}

// Connects the FILE's outputs: its table file, taking the lock that keeps
// other runs writing it out until this FILE's outputs are in place, then
// its CSV file and picture. An output that would overwrite another output
// or a station file of the run is refused first, before anything is made.
Status ConnectOutputs(Units& units, const Options& options, const RunFiles& run, FileJob& job,
                      bool try_lock) {
  const std::string table = TableName(options, job.station);
  std::array<NamedOutput, FileJob::kMaxOutputs> outputs{};
  std::size_t count = 0;
  outputs[count++] = {kTableUnit, table};
  if (options.csv) outputs[count++] = {kCsvUnit, table + ".csv"};
  if (options.svg) outputs[count++] = {kPictureUnit, table + ".svg"};
  const std::span<const NamedOutput> named(outputs.data(), count);
  for (const NamedOutput& output : named) job.AddOutput(output.unit, output.name);
  if (const Refusal refusal = RefuseSameFiles(units.os(), named, run); refusal.refused()) {
    job.other = refusal.other;
    return Failure::Layer(refusal.message, Statement::kOpen, refusal.unit);
  }
  for (const NamedOutput& output : named) {
    const bool table_file = output.unit == kTableUnit;
    const Locking locking = !table_file                 ? Locking::kNone
                            : options.wait && !try_lock ? Locking::kWait
                                                        : Locking::kNoWait;
    TSF_RETURN_IF_ERROR(ConnectOutput(units, output.unit, output.name, locking));
    // Once the lock is held, putting the file in place waits as asked.
    RecordUnit* unit = units.Find(output.unit);
    if (table_file && try_lock && unit != nullptr && unit->writes_new_file()) {
      unit->pending_output().set_locking(options.wait ? Locking::kWait : Locking::kNoWait);
    }
  }
  return {};
}

Status ConvertSteps(Units& units, const Options& options, const RunFiles& run, FileJob& job,
                    const FileTurn& turn) {
  TSF_RETURN_IF_ERROR(ConnectStation(units, job));
  WarningWriter warnings(turn.messages, ShownName(job.NameOf(kStationUnit)));
  LineChecker line_checker(warnings);
  // The quality checks look at the whole grid once the FILE is read; while
  // it is read, the recorder notes which lines hold the values.
  std::optional<QualityRecorder> recorder;
  if (options.check || options.qc) recorder.emplace();
  std::optional<ReadFanOut> both;
  ReadObserver* observer =
      Observing(options.warnings ? &line_checker : nullptr, recorder ? &*recorder : nullptr, &both);
  if (options.check) {
    const Status checked = ReadOnly(units, &job.summary, observer);
    job.warnings = line_checker.findings();
    TSF_RETURN_IF_ERROR(checked);
    job.suspects = ReportSuspects(turn.messages, job, *recorder);
    return {};
  }
  if (options.no_tables) {
    // As a conversion, without a table file: the CSV lines come later.
    const Status read = ReadOnly(units, &job.summary, observer);
    job.warnings = line_checker.findings();
    TSF_RETURN_IF_ERROR(read);
    if (recorder) job.suspects = ReportSuspects(turn.messages, job, *recorder);
    if (options.strict && (job.warnings > 0 || job.suspects > 0)) return NotConverted(job);
    return {};
  }
  TSF_RETURN_IF_ERROR(ConnectOutputs(units, options, run, job, turn.try_lock));
  ReadEnd end = ReadEnd::kEndOfFile;
  ErrorExit exit;
  const Status converted =
      ConvertStation(units, options.label, &job.summary, &end, &exit, observer);
  job.warnings = line_checker.findings();
  TSF_RETURN_IF_ERROR(converted);
  if (end == ReadEnd::kErrorExit) return ErrorExitFailure(exit, units);
  if (recorder) job.suspects = ReportSuspects(turn.messages, job, *recorder);
  // The table file (and every other output) is left as it was.
  if (options.strict && (job.warnings > 0 || job.suspects > 0)) return NotConverted(job);
  if (options.svg) {
    // The picture is the station's: its label as given, or its file's name.
    const std::string title = options.has_label ? options.label_text : job.NameOf(kStationUnit);
    TSF_RETURN_IF_ERROR(
        WritePicture(*units.Find(kPictureUnit), job.summary, {title, options.scale}));
  }
  if (options.csv) {
    TSF_RETURN_IF_ERROR(WriteCsv(*units.Find(kCsvUnit), job.summary, CsvStation(options, job)));
  }
  TSF_RETURN_IF_ERROR(units.Complete(kStationUnit));
  return units.CompleteAll(turn.batch);
}

void AppendLine(std::string* text, std::int64_t line) {
  *text += ':';
  *text += std::to_string(line);
}

// The files of the run that the CSV file of --csv=PATH may not be.
std::vector<RunFile> FilesBesideCsv(const Options& options) {
  std::vector<RunFile> files;
  for (const std::string& file : options.files) {
    files.push_back({"station file", file, 0});
    if (options.no_tables) continue;
    const std::string table = TableName(options, file);
    files.push_back({"table file", table, 1});
    if (options.svg) files.push_back({"picture", table + ".svg"});
  }
  return files;
}

// --csv=PATH names a file of the run: a usage error, naming both.
std::string CsvConflict(Os& os, const Options& options) {
  const std::vector<RunFile> files = FilesBesideCsv(options);
  const RunFile* same = SameFileAsCsv(os, options.csv_path, files);
  if (same == nullptr) return {};
  const std::string csv =
      options.csv_path == kStandardStream ? "standard output" : options.csv_path;
  std::string other = same->name == kStandardStream
                          ? (same->fd == 0 ? "on standard input" : "on standard output")
                          : ShownName(same->name);
  return "tsf: " + ShownName(csv) + ": the CSV file would overwrite the " + same->what + " " +
         other + "\n";
}

// The end of a run that a signal stops (a halt request, or SIGPIPE): every
// new file removed, then the process ended by the signal.
int EndBySignal(Os& os, Units& units, RunCsv& run_csv, int signal, RunBatches* batches = nullptr,
                ProgressLine* messages = nullptr) {
  (void)units.DisconnectAll();
  if (batches != nullptr) batches->Discard();
  if (messages != nullptr) messages->End();
  run_csv.Discard();
  os.EndBySignal(signal);
  return 128 + signal;  // where the signal did not end the process
}

}  // namespace

void FileJob::AddOutput(int unit, std::string name) {
  if (output_count < kMaxOutputs) outputs[output_count++] = {unit, std::move(name)};
}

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

Status ConnectOutput(Units& units, int unit, std::string_view name, Locking locking) {
  if (name == kStandardStream) return units.ConnectStandard(unit, OpenStatus::kUnknown);
  return units.ConnectPath(unit, name, OpenStatus::kReplace, locking);
}

Status ConvertFile(Units& units, const Options& options, const RunFiles& run, FileJob& job,
                   const FileTurn& turn) {
  Status status = ConvertSteps(units, options, run, job, turn);
  if (!status.failed()) return status;
  Failure& failure = status.failure();
  // A line that could not be read names itself.
  const RecordUnit* station = units.Find(kStationUnit);
  const bool line_failure = failure.unit == kStationUnit && failure.statement == Statement::kRead &&
                            failure.kind == Failure::Kind::kLayer;
  if (line_failure && failure.line == 0 && station != nullptr) {
    failure.line = station->line_number();
    // Only a year line fails on its own: the values of monthly lines take
    // the error exit.
    if (failure.text == kIllegalCharacter) failure.text += NotAYear(station->last_record());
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
  if (!job.other.empty()) {
    line += ' ';
    line += ShownName(job.other);
  }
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
  // Standard output by any other name is standard output.
  if (options.echo && !options.check && TablesOnStandardOutputByName(os, options)) {
    WriteAll(os, kStandardError,
             "tsf: --echo cannot be used with tables on standard output\n" + UsageText());
    return kExitUsage;
  }
  // A CSV file and a picture go beside a table file; a device or a stream
  // has no place beside it, and nothing is ever made in /dev.
  if (const std::optional<std::string> table = TableOnStream(os, options)) {
    WriteAll(os, kStandardError,
             std::string("tsf: ") + (options.csv ? "--csv" : "--svg") +
                 " cannot be used with tables on a device or a stream: " + ShownName(*table) +
                 "\n" + UsageText());
    return kExitUsage;
  }
  if (options.has_csv_path) {
    if (const std::string conflict = CsvConflict(os, options); !conflict.empty()) {
      WriteAll(os, kStandardError, conflict + UsageText());
      return kExitUsage;
    }
  }
  Units units(os);
  units.halt().TakeAtOnce();
  int exit_status = kExitConverted;
  if (Status attached = units.console().AttachConsole(); attached.failed()) {
    WriteAll(os, kStandardError, "tsf: " + attached.failure().Message() + "\n");
    return kExitFileFailed;
  }
  units.console().set_silent(!options.echo);
  RunCsv run_csv(os, units.halt());
  if (options.has_csv_path) {
    const Status opened = run_csv.Open(options.csv_path);
    if (opened.halted()) return EndBySignal(os, units, run_csv, HaltSignal());
    if (opened.failed() && ReaderGone(opened.failure())) {
      return EndBySignal(os, units, run_csv, SIGPIPE);
    }
    if (opened.failed()) {
      WriteAll(os, kStandardError, RunCsvFailureLine(run_csv, opened.failure()));
      return kExitFileFailed;
    }
  }
  // A run of several FILEs makes their new files durable together; but the
  // lines of --csv=PATH come from the FILE just read, once its outputs are
  // in place, so there each FILE is put in place on its own.
  std::optional<RunBatches> batches;
  if (options.files.size() > 1 && !options.has_csv_path) batches.emplace(os);
  RunBatches* const batched = batches ? &*batches : nullptr;
  ProgressLine messages(
      os,
      ProgressMode(os, options.progress == Options::Progress::kAlways,
                   options.progress == Options::Progress::kNever, options.files.size()),
      options.files.size());
  if (const int signal = ConvertFiles(units, options, run_csv, batched, messages, &exit_status);
      signal != 0) {
    return EndBySignal(os, units, run_csv, signal, batched, &messages);
  }
  messages.End();
  const Status completed = run_csv.Complete();
  if (completed.halted()) return EndBySignal(os, units, run_csv, HaltSignal());
  if (completed.failed() && ReaderGone(completed.failure())) {
    return EndBySignal(os, units, run_csv, SIGPIPE);
  }
  if (completed.failed()) {
    WriteAll(os, kStandardError, RunCsvFailureLine(run_csv, completed.failure()));
    return kExitFileFailed;
  }
  return exit_status;
}

}  // namespace tsf
