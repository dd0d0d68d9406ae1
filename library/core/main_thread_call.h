// Running a call on the main thread: the graphics wrappers' any-thread forms take an async flag,
// and when it is set the call is handed to the main thread as a request and waited for. The call
// lives on the caller's stack as a callable; the request record points at it.
#pragma once

#include "library/core/async_load.h"

namespace ZeRad {

template <class F>
struct MainThreadCallRequest : MAINTHREAD_REQUEST {
  F* call;
};

// Runs call() here when async is 0, else on the main thread, and returns its result.
template <class F>
int MainThread_Call(int async, F call) {
  if (async == 0) return call();
  MainThreadCallRequest<F> request{};
  request.callback = [](MAINTHREAD_REQUEST* r) -> int { return (*static_cast<MainThreadCallRequest<F>*>(r)->call)(); };
  request.call = &call;
  return AsyncLoad_RequestMainThread(&request);
}

}  // namespace ZeRad
