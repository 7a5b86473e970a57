#include "app/module.h"

int main(int argc, char** argv) {
  return encdec::app::Module::Main(argc, argv);
}
