/*
 * Gives a CLI11 program its help layout and turns the outcome of parsing into one number: -1 to
 * carry on, otherwise the exit code.
 */
#include "core/command_line_conventions.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <memory>

namespace gris {
namespace {

class PlainFormatter : public CLI::Formatter {
 public:
  // An option that takes no value shows nothing after its name. CLI11 appends validator
  // descriptions after a colon, so "INT:POSITIVE" becomes " INT"; without a colon, find gives npos
  // and the whole type stays.
  std::string make_option_opts(const CLI::Option* option) const override {
    const std::string type = option->get_type_name();
    if (type.empty() || option->get_expected_max() == 0) return "";
    return " " + type.substr(0, type.find(':'));
  }
};

}  // namespace

void SetCommandLineConventions(CLI::App& app, const std::string& version_text,
                               const std::string& footer, std::size_t column_width) {
  app.set_version_flag("--version", version_text);
  app.footer(footer);
  app.formatter(std::make_shared<PlainFormatter>());
  // The width is stored in the formatter, so it must be set after the replacement above.
  app.get_formatter()->column_width(column_width);
}

int ParseArguments(CLI::App& app, int argc, const char* const* argv,
                   const std::function<std::string()>& help_command) {
  // ParseError is the base of the three types caught before it, so its handler must stay last, or
  // asking for help would end as a usage error with 2.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    return UsageError(app.get_name(), e.what(), help_command());
  }
  return -1;
}

int UsageError(std::string_view program, std::string_view message,
               std::string_view help_command) {
  const std::string text = std::string(program) + ": " + std::string(message) + "\nRun '" +
                           std::string(help_command) + "' for the options.\n";
  std::fputs(text.c_str(), stderr);
  return 2;
}

}  // namespace gris
