#include "lib/run_app.h"

#include "shell/result.h"

namespace pellora {

void run_app() {
  shell::fatal("Pellora: the window shell is not part of this build yet");
}

}  // namespace pellora
