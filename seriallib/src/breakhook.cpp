// The break-signal hook (Ctrl-C) and the break flag that ends waits.
#include <atomic>

#include "internal.h"
#include "platform/console.h"

namespace seriallib {

// ---------------------------------------------------------------------------
// Ctrl-C: the only state outside a library object is what the signal hook
// touches. The hook counts break signals; each library's break flag is set
// while the count differs from the one it noted at its last flush.
namespace {

std::atomic<std::uint32_t> g_breakCount{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

void OnBreak() { g_breakCount.fetch_add(1); }

// Ports open in all library objects, and the hook in place before the
// first of them opened (main flow only).
int g_hookUsers = 0;
platform::BreakHook g_previousHook = nullptr;

}  // namespace

namespace detail {

void HookAcquire() {
  if (g_hookUsers++ == 0) g_previousHook = platform::SetBreakHook(OnBreak);
}

void HookRelease() {
  if (g_hookUsers > 0 && --g_hookUsers == 0) {
    platform::SetBreakHook(g_previousHook);
    g_previousHook = nullptr;
  }
}

std::uint8_t BreakFlag(const State& s) { return g_breakCount.load() != s.breakSeen ? 0xFF : 0; }
void ClearBreakFlag(State& s) { s.breakSeen = g_breakCount.load(); }

}  // namespace detail

}  // namespace seriallib
