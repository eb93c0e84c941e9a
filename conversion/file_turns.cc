// Each FILE's turn in a command-line run, and the placing of the run's
// batch of new files, FILE by FILE in the order given.
#include "conversion/file_turns.h"

#include <cerrno>
#include <csignal>
#include <optional>
#include <utility>
#include <vector>

#include "conversion/file_outputs.h"
#include "conversion/station_format.h"
#include "records/halt.h"
#include "records/output_lock.h"

namespace tsf {

namespace {

constexpr int kExitFileFailed = 1;
// A turn's end that ends the run: a failure to write the run's CSV file.
constexpr int kRunOver = -1;

// The FILE failed only because a lock was held, which may be the run's own
// (a FILE whose outputs wait in the batch holds the lock on its table file).
bool Locked(const Status& status) {
  return status.failed() && status.failure().kind == Failure::Kind::kLayer &&
         status.failure().text == kFileLocked;
}

// A FILE whose outputs are in place: its lines go to the run's CSV file.
// 0, a signal, or kRunOver.
int FileInPlace(const Options& options, RunCsv& run_csv, const FileJob& job, ProgressLine& messages,
                int* exit_status) {
  if (!run_csv.open()) return 0;
  const Status appended = run_csv.Append(job.summary, CsvStation(options, job));
  if (appended.halted()) return HaltSignal();
  if (appended.failed() && ReaderGone(appended.failure())) return SIGPIPE;
  if (appended.failed()) {
    messages.Message(RunCsvFailureLine(run_csv, appended.failure()));
    *exit_status = kExitFileFailed;
    return kRunOver;
  }
  return 0;
}

// The FILEs whose outputs wait in the batch, one a group of it.
class WaitingFiles {
 public:
  WaitingFiles(OutputBatch& batch, const Options& options, RunCsv& run_csv, ProgressLine& messages)
      : batch_(batch), options_(options), run_csv_(run_csv), messages_(messages) {}

  std::size_t size() const { return jobs_.size(); }
  OutputBatch& batch() { return batch_; }
  // A FILE converted: its group of the batch (an empty one when it wrote
  // no new file) ends its turn when the batch is placed.
  void Add(FileJob job) {
    if (batch_.groups() == jobs_.size()) batch_.JoinStaged();
    jobs_.push_back(std::move(job));
  }

  // Puts the batch in place and ends each FILE's turn, in order: 0, a
  // signal, or kRunOver.
  int Place(int* exit_status) {
    if (batch_.empty()) return 0;
    const std::vector<OutputBatch::Result>& results = batch_.Place();
    std::vector<FileJob> jobs = std::move(jobs_);
    jobs_.clear();
    for (std::size_t i = 0; i < results.size() && i < jobs.size(); ++i) {
      const Status status = OutputBatch::StatusOf(results[i]);
      if (status.halted()) return HaltSignal();
      if (status.failed() && ReaderGone(status.failure())) return SIGPIPE;
      if (status.failed()) {
        messages_.Message(FailureLine(jobs[i], status.failure()));
        messages_.FileFailedLater();
        *exit_status = kExitFileFailed;
        continue;
      }
      if (const int end = FileInPlace(options_, run_csv_, jobs[i], messages_, exit_status);
          end != 0) {
        return end;
      }
    }
    return HaltSignal();
  }

 private:
  OutputBatch& batch_;
  const Options& options_;
  RunCsv& run_csv_;
  ProgressLine& messages_;
  std::vector<FileJob> jobs_;  // names and counts, never tables
};

// True when an output of FILE is to replace a file that the batch will
// replace.
bool HeldByBatch(const OutputBatch& batch, const Options& options, const std::string& file) {
  if (options.no_tables || options.check || batch.files() == 0) return false;
  const std::string table = TableName(options, file);
  if (table == "-") return false;
  return batch.Holds(table) || (options.csv && batch.Holds(table + ".csv")) ||
         (options.svg && batch.Holds(table + ".svg"));
}

// The FILEs of the two batches: those of the batch that syncs came first.
class Batches {
 public:
  Batches(RunBatches& batches, const Options& options, RunCsv& run_csv, ProgressLine& messages)
      : one_(batches.one, options, run_csv, messages),
        two_(batches.two, options, run_csv, messages) {}

  OutputBatch& filling() { return filling_->batch(); }
  bool empty() { return filling_->batch().empty() && syncing_->batch().empty(); }
  bool Holds(const Options& options, const std::string& file) {
    return HeldByBatch(filling_->batch(), options, file) ||
           HeldByBatch(syncing_->batch(), options, file);
  }
  // A FILE converted. 0, a signal, or kRunOver.
  int Add(FileJob job, int* exit_status) {
    filling_->Add(std::move(job));
    // A FILE that wrote no new file while none waits ends its turn at
    // once: its lines in the run's CSV file go out as it completes.
    if (filling_->size() == 1 && filling().files() == 0 && syncing_->size() == 0) {
      return filling_->Place(exit_status);
    }
    if (!filling().Due()) return 0;
    // The batch before goes in place; this one's sync begins, and the next
    // FILEs fill the other.
    if (const int end = syncing_->Place(exit_status); end != 0) return end;
    filling().StartSync();
    std::swap(filling_, syncing_);
    return 0;
  }
  // Both in place, in order. 0, a signal, or kRunOver.
  int PlaceAll(int* exit_status) {
    if (const int end = syncing_->Place(exit_status); end != 0) return end;
    return filling_->Place(exit_status);
  }

 private:
  WaitingFiles one_;
  WaitingFiles two_;
  WaitingFiles* filling_ = &one_;
  WaitingFiles* syncing_ = &two_;
};

// One FILE converted; with a batch that holds outputs, its table file's
// lock is tried without waiting first: the run may hold it itself.
Status ConvertOnce(Units& units, const Options& options, const RunFiles& run,
                   std::optional<Batches>& batches, ProgressLine& messages, FileJob& job) {
  OutputBatch* batch = batches ? &batches->filling() : nullptr;
  const bool try_first = batches && !batches->empty();
  Status status = ConvertFile(units, options, run, job, {messages, batch, try_first});
  // Any unit still connected is left as it was: new files removed.
  (void)units.DisconnectAll();
  return status;
}

}  // namespace

bool ReaderGone(const Failure& failure) {
  return failure.kind == Failure::Kind::kSystem && failure.error == EPIPE &&
         failure.unit != kStationUnit;
}

std::string RunCsvFailureLine(const RunCsv& run_csv, const Failure& failure) {
  return "tsf: " + ShownName(run_csv.name()) + ": " + failure.Message() + "\n";
}

std::string_view CsvStation(const Options& options, const FileJob& job) {
  return options.has_label ? std::string_view(options.label_text) : std::string_view(job.station);
}

int ConvertFiles(Units& units, const Options& options, RunCsv& run_csv, RunBatches* batches,
                 ProgressLine& messages, int* exit_status) {
  const RunFiles run(units.os(), options.files);
  const bool headers = options.echo && options.files.size() > 1;
  RecordUnit& console = units.console();
  std::optional<Batches> waiting;
  if (batches != nullptr) waiting.emplace(*batches, options, run_csv, messages);
  const auto ended = [](int end) { return end < 0 ? 0 : end; };
  bool first = true;
  for (const std::string& file : options.files) {
    if (HaltSignal() != 0) return HaltSignal();
    if (headers) {
      if (!first) (void)console.WriteRecord("", true);
      (void)console.WriteRecord("==> " + ShownName(file) + " <==", true);
    }
    first = false;
    // Standard input may wait for its writer, and an output that a FILE of
    // a batch replaces too (the run would wait on itself): the FILEs before
    // it go in place first.
    if (waiting && (file == "-" || waiting->Holds(options, file))) {
      if (const int end = waiting->PlaceAll(exit_status); end != 0) return ended(end);
    }
    FileJob job;
    job.station = file;
    Status status = ConvertOnce(units, options, run, waiting, messages, job);
    if (Locked(status) && waiting && !waiting->empty()) {
      // The FILEs waiting go in place first, letting go of their locks.
      if (const int end = waiting->PlaceAll(exit_status); end != 0) return ended(end);
      job = FileJob{};
      job.station = file;
      status = ConvertOnce(units, options, run, waiting, messages, job);
    }
    if (status.halted()) return HaltSignal();
    if (status.failed() && ReaderGone(status.failure())) {
      // Not a halt: the FILEs converted before it go in place.
      if (waiting) (void)waiting->PlaceAll(exit_status);
      return SIGPIPE;
    }
    if (status.failed()) {
      messages.Message(FailureLine(job, status.failure()));
      *exit_status = kExitFileFailed;
    }
    // --check: anything found makes the exit status 1.
    if (options.check && (job.warnings > 0 || job.suspects > 0)) *exit_status = kExitFileFailed;
    messages.FileDone(status.failed());
    int end = 0;
    if (status.ok() && waiting) {
      end = waiting->Add(std::move(job), exit_status);
    } else if (status.ok()) {
      end = FileInPlace(options, run_csv, job, messages, exit_status);
    }
    if (end != 0) return ended(end);
  }
  if (waiting) return ended(waiting->PlaceAll(exit_status));
  return HaltSignal();
}

}  // namespace tsf
