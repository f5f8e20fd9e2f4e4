// The process event: one per process, in a pool root that holds nothing else.
#include "webserver/core/global_event.h"

#include <atomic>

#include "webserver/core/debug_files.h"
#include "webserver/core/pool.h"
#include "webserver/core/sections.h"

namespace wscore {

namespace {

constexpr const char *TAG = "server";
uint32_t event_root = 0;
// Read by WBSOAllowUnload's wait while the host's waiting thread closes the event.
std::atomic<OSEvent> process_event{nullptr};

}  // namespace

void CreateGlobalServerEvent() {
  OSInitializeCriticalSections(TAG, __LINE__);
  uint32_t group = POOL_NEW_GROUP;
  process_event = OSCreateSemaphoreEvent(&event_root, &group, TAG, __LINE__);
  VltWbsoOpenDebugFile(nullptr);
}

void SignalGlobalServerEvent() {
  if (OSEvent ev = process_event) OSSignalSemaphoreEvent(ev, TAG, __LINE__);
}

OSEvent GetGlobalServerEvent() { return process_event; }

void WaitGlobalServerEvent() {
  if (OSEvent ev = process_event) OSWaitForSemaphoreEvent(ev, TAG, __LINE__);
  CloseGlobalServerEvent();
}

void CloseGlobalServerEvent() {
  OSEvent ev = process_event.exchange(nullptr);
  if (!ev) return;
  OSCloseSemaphoreEvent(&ev, TAG, __LINE__);
  VltWbsoFreePools(event_root, TAG, __LINE__);
  event_root = 0;
  OSReleaseCriticalSections(TAG, __LINE__);
}

}  // namespace wscore
