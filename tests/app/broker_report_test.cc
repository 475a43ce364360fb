/*
 * Feeds made-up MqttEvents to a BrokerReport and compares the French line it gives back for each.
 * The report remembers what it has seen, so the order of events decides whether a line is new, a
 * silent repeat or the broker found again. A refusal at the first try also sets an English failure
 * text; other events leave that text empty.
 */
#include "app/broker_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace gris {
namespace {

using Kind = MqttEvent::Kind;

struct Step {
  MqttEvent event;
  std::string line;  // what is said; "" for nothing
};

// Passes all steps to the same report in order, since each answer depends on the events before it.
// The steps must hold no refusal at the first try, because the failure text has to be empty at the
// end.
void ExpectLines(BrokerReport& report, const std::vector<Step>& steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(report.LineFor(steps[i].event), steps[i].line) << "step " << i;
  }
  EXPECT_EQ(report.Failure(), "");
}

// A repeat of the same trouble gives "" even when its delay has changed, as with 4000 and 8000 ms
// here. Connecting ends the silence, so a later refusal is spoken of again. The delay is not cut
// down to whole seconds: 1500 ms reads as 2 s.
TEST(BrokerReportTest, ConnectedLostWaitedForAndFound) {
  BrokerReport report("mqtt://broker:1883", "gris/st1/");
  ExpectLines(report, {
      {{Kind::kConnected, true, "", 0}, "courtier MQTT connecte : mqtt://broker:1883, sujets gris/st1/"},
      {{Kind::kLost, false, "connection lost", 1000},
       "courtier MQTT perdu : mqtt://broker:1883 (connection lost), nouvel essai dans 1 s"},
      {{Kind::kUnreachable, false, "Connection refused", 2000},
       "courtier MQTT : en attente de mqtt://broker:1883 (injoignable : Connection refused), "
       "nouvel essai dans 2 s"},
      {{Kind::kUnreachable, false, "Connection refused", 4000}, ""},
      {{Kind::kUnreachable, false, "Connection refused", 8000}, ""},
      {{Kind::kConnected, false, "", 0}, "courtier MQTT retrouve : mqtt://broker:1883"},
      // Later refusals are said and tried again.
      {{Kind::kRefusedCredentials, false, "not authorised", 1500},
       "courtier MQTT : en attente de mqtt://broker:1883 (nom d'utilisateur ou mot de passe "
       "refuse), nouvel essai dans 2 s"},
      {{Kind::kRefusedCredentials, false, "not authorised", 3000}, ""},
      {{Kind::kConnected, false, "", 0}, "courtier MQTT retrouve : mqtt://broker:1883"},
  });
}

TEST(BrokerReportTest, ABrokerAwayAtTheStartIsWaitedForThenFound) {
  BrokerReport report("mqtt://broker:1883", "gris/st1/");
  // Asked before any event, so the line can give no reason yet.
  EXPECT_EQ(report.StillTryingLine(),
            "courtier MQTT : en attente de mqtt://broker:1883 (pas encore de reponse)");
  // Each change of reason is said, even from unreachable to no answer and back. The reason's text
  // is made plain ASCII byte by byte: the two bytes of the accented letter and the newline become
  // three question marks. The expected text escapes them because two question marks and a closing
  // parenthesis form a trigraph. The last line says "trouve", not "retrouve", since this broker
  // was never connected before.
  ExpectLines(report, {
      {{Kind::kUnreachable, true, "No route to host", 1000},
       "courtier MQTT : en attente de mqtt://broker:1883 (injoignable : No route to host), "
       "nouvel essai dans 1 s"},
      {{Kind::kNoAnswer, false, "", 2000},
       "courtier MQTT : en attente de mqtt://broker:1883 (pas de reponse), nouvel essai dans 2 s"},
      {{Kind::kUnreachable, false, "caf\xc3\xa9\n", 4000},
       "courtier MQTT : en attente de mqtt://broker:1883 (injoignable : caf\?\?\?), nouvel essai "
       "dans 4 s"},
      {{Kind::kConnected, false, "", 0}, "courtier MQTT trouve : mqtt://broker:1883"},
  });
}

TEST(BrokerReportTest, ARefusalOfTheFirstTryIsTheRunsFailure) {
  struct Case {
    MqttEvent event;
    std::string failure;
  };
  // The credentials text leaves out the broker's own words, while the other two quote them.
  const Case cases[] = {
      {{Kind::kRefusedCredentials, true, "not authorised", 1000},
       "the broker at mqtts://broker:8883 refused the user name or password"},
      {{Kind::kRefusedCertificate, true, "certificate verify failed", 1000},
       "the TLS connection to the broker at mqtts://broker:8883 failed on a certificate: "
       "certificate verify failed (--publish-ca names the authority of the broker's "
       "certificate)"},
      {{Kind::kRefusedOther, true, "identifier rejected", 1000},
       "the broker at mqtts://broker:8883 refused the connection: identifier rejected"},
  };
  for (const Case& c : cases) {
    // A new report for each case, so that no failure carries over from the one before.
    BrokerReport report("mqtts://broker:8883", "gris/st1/");
    // The line itself is not looked at here; the call is needed because it is what makes the
    // report take note of the event.
    report.LineFor(c.event);
    EXPECT_EQ(report.Failure(), c.failure);
  }
  // Not a refusal, or not at the first try: the run goes on.
  for (const MqttEvent& event : {MqttEvent{Kind::kUnreachable, true, "refused", 1000},
                                 MqttEvent{Kind::kNoAnswer, true, "", 1000},
                                 MqttEvent{Kind::kRefusedCredentials, false, "", 1000}}) {
    BrokerReport report("mqtts://broker:8883", "gris/st1/");
    report.LineFor(event);
    EXPECT_EQ(report.Failure(), "");
  }
}

}  // namespace
}  // namespace gris
