// The program's own operator new and delete: memory comes from malloc. A
// nothrow allocation that fails gives null, as ever; any other allocation
// that fails ends the run with a "Buffer allocation failed" report instead
// of an exception that the program does not catch (and that, with no memory
// left, could not even be made), so the process never aborts.
#include <cstdlib>
#include <new>

#include "records/run_stop.h"

namespace {

void* Allocate(std::size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }

void* AllocateOrEnd(std::size_t size) {
  void* memory = Allocate(size);
  if (memory == nullptr) tsf::EndForWantOfMemory();
  return memory;
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrEnd(size); }
void* operator new[](std::size_t size) { return AllocateOrEnd(size); }
void* operator new(std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t& /*tag*/) noexcept {
  return Allocate(size);
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t /*size*/) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t /*size*/) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t& /*tag*/) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t& /*tag*/) noexcept { std::free(memory); }
