// The window in which a kill can leave a FILE's outputs out of step: the
// time from the first step that puts an output in place to the end of the
// last, for a group of three outputs (a table file, a CSV file and a
// picture) replaced whole, as the program puts them in place; and the time
// that the folder's flush to disk takes after them.
//
// Usage: tsf_group_window [FOLDER [ROUNDS]]   (default: a new folder in /tmp)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "records/new_file.h"
#include "records/output_group.h"

namespace {

using Clock = std::chrono::steady_clock;

// The kernel's calls, with the times of the steps that change names and of
// the flushes to disk noted.
class TimingOs : public tsf::Os {
 public:
  int Exchange(const char* one, const char* other) override {
    return Timed([&] { return Os::Exchange(one, other); });
  }
  int RenameNoReplace(const char* from, const char* to) override {
    return Timed([&] { return Os::RenameNoReplace(from, to); });
  }
  int Rename(const char* from, const char* to) override {
    return Timed([&] { return Os::Rename(from, to); });
  }
  int Fsync(int fd) override {
    const Clock::time_point start = Clock::now();
    const int result = Os::Fsync(fd);
    last_sync_start = start;
    last_sync_end = Clock::now();
    return result;
  }

  void Reset() { steps = 0; }

  int steps = 0;
  Clock::time_point first_step;
  Clock::time_point last_step;
  Clock::time_point last_sync_start;
  Clock::time_point last_sync_end;

 private:
  template <typename Call>
  int Timed(Call call) {
    const Clock::time_point start = Clock::now();
    const int result = call();
    if (steps++ == 0) first_step = start;
    last_step = Clock::now();
    return result;
  }
};

double Microseconds(Clock::duration duration) {
  return std::chrono::duration<double, std::micro>(duration).count();
}

void Report(const char* what, std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  std::printf("%-40s median %9.1f us   90%% %9.1f us   largest %9.1f us\n", what, values[n / 2],
              values[n * 9 / 10], values[n - 1]);
}

}  // namespace

int main(int argc, char* argv[]) {
  std::string folder;
  if (argc > 1) {
    folder = argv[1];
  } else {
    std::string pattern = "/tmp/tsf_window_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return 1;
    folder = pattern;
  }
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 200;
  const std::array<std::string, 3> names = {folder + "/st.txt_tsf", folder + "/st.txt_tsf.csv",
                                            folder + "/st.txt_tsf.svg"};
  const std::string content(60000, 'x');
  TimingOs os;
  std::vector<double> windows;
  std::vector<double> syncs;
  for (int round = 0; round < rounds; ++round) {
    std::array<std::unique_ptr<tsf::NewFile>, 3> files;
    tsf::OutputGroup group(os);
    for (std::size_t i = 0; i < names.size(); ++i) {
      struct stat info {};
      const bool exists = stat(names[i].c_str(), &info) == 0;
      files[i] = std::make_unique<tsf::NewFile>(os);
      if (files[i]->Make(names[i], exists ? &info : nullptr, tsf::Locking::kWait) != 0 ||
          write(files[i]->fd(), content.data(), content.size()) !=
              static_cast<ssize_t>(content.size()) ||
          files[i]->Finish() != 0 || !group.Add(*files[i])) {
        std::fprintf(stderr, "cannot make the new files in %s\n", folder.c_str());
        return 1;
      }
    }
    os.Reset();
    if (group.Place().error != 0) {
      std::fprintf(stderr, "cannot put the group in place in %s\n", folder.c_str());
      return 1;
    }
    windows.push_back(Microseconds(os.last_step - os.first_step));
    syncs.push_back(Microseconds(os.last_sync_end - os.last_sync_start));
  }
  std::printf("%d rounds of three outputs in %s\n", rounds, folder.c_str());
  Report("first step to last (outputs out of step)", windows);
  Report("the folder's flush after them", syncs);
  for (const std::string& name : names) unlink(name.c_str());
  if (argc <= 1) rmdir(folder.c_str());
  return 0;
}
