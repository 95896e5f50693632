#include "program/run_app.h"

int main() {
  pellora::run_app();
}
