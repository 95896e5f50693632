/*
 * Hands control to run_app and exits with status 0 once it returns.
 */
#include "lib/run_app.h"

int main() {
  pellora::run_app();
}
