/*
 * Runs a function on a thread with a small stack and waits for its answer. An overflow in it is
 * not reported as false: it crashes the process.
 */
#include "testing/small_stack.hpp"

#include <pthread.h>

namespace {

struct Call {
  const std::function<bool()>* fn;
  bool result = false;
};

void* call(void* arg) {
  auto* c = static_cast<Call*>(arg);
  c->result = (*c->fn)();
  return nullptr;
}

}  // namespace

bool runsWithinStack(std::size_t stackBytes, const std::function<bool()>& fn) {
  pthread_attr_t before, small;
  if (pthread_getattr_default_np(&before) != 0) return false;
  pthread_attr_init(&small);
  // The process default is changed as well, so threads that fn starts with default attributes get
  // the small stack too; it is put back after the join.
  bool ran = pthread_attr_setstacksize(&small, stackBytes) == 0 && pthread_setattr_default_np(&small) == 0;
  Call c{&fn};
  pthread_t thread;
  if (ran && pthread_create(&thread, &small, call, &c) == 0) {
    pthread_join(thread, nullptr);
  } else {
    ran = false;
  }
  pthread_setattr_default_np(&before);
  pthread_attr_destroy(&small);
  pthread_attr_destroy(&before);
  return ran && c.result;
}

bool stackSizesHold() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#else
  return true;
#endif
}
