#include "app/thread_control_instance.h"

namespace dashtab::app {
namespace {

// The owner behind TheThreadControl, which only refers to the instance.
win::OwnedThreadControl g_instance;

}  // namespace

win::ThreadControl* TheThreadControl = nullptr;

void CreateThreadControl() {
  g_instance = win::MakeThreadControl();
  TheThreadControl = g_instance.get();
}

void DestroyThreadControl() {
  TheThreadControl = nullptr;
  g_instance.reset();
}

}  // namespace dashtab::app
