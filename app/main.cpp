/*
 * Program entry: answers help or version requests on standard output, otherwise runs the module's
 * main.
 */
#include <iostream>

#include "app/command_line.h"
#include "app/module.h"

int main(int argc, char** argv) {
  if (const auto status = encdec::app::AnswerHelpOrVersion(argc, argv, std::cout)) return *status;
  return encdec::app::Module::Main(argc, argv);
}
