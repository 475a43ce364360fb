/*
 * Builds the display and runs the command loop over parts that RunParts owns. OpenDisplay must
 * have worked before RunToEnd, which uses the display unchecked; the link and port keeper live
 * only for that one call.
 */
#include "app/run_parts.h"

#include "app/command_loop.h"
#include "app/shown_link.h"
#include "link/port_keeper.h"

namespace gris {

RunParts::RunParts(const RunPlatform& platform, Console& console)
    : console_(console),
      idle_(platform.idle),
      clock_(platform.clock),
      decimal_separator_(platform.decimal_separator),
      menu_(platform.port_system, console),
      ports_(platform.port_system) {}

bool RunParts::OpenDisplay(std::unique_ptr<Window> window, std::string_view port_label) {
  // The surface comes first because the display is built on it.
  surface_.emplace(std::move(window));
  display_.emplace(*surface_, picture_, settings_, decimal_separator_);
  display_->SetMeasureRule(measure_rule_);
  return display_->OpenDisplay(settings_.HelpText, port_label);
}

void RunParts::RunToEnd(const std::string& port_name, bool port_awaited) {
  // Looked at once, so observers must be added before this call; with none, the loop and the link
  // get a null pointer.
  RunObserver* const observer = observers_.Empty() ? nullptr : &observers_;
  ShownLink shown_link(*display_, settings_, clock_, port_name, observer);
  PortKeeper keeper(ports_, shown_link, port_name, settings_.BaudRate);
  if (port_awaited) keeper.AwaitFirstOpening(clock_.NowMs());
  LoopContext context{console_, settings_,  picture_, *display_, keeper,
                      shown_link, idle_, clock_, observer};
  RunCommandLoop(context);

  display_->CloseDisplay();
  observers_.RunEnded();
  ports_.Close();
  picture_.Done();
}

}  // namespace gris
