// The rule that tests an event's texts against what a run asks beyond the window's choices,
// and how the printout's heading states it.

#include "schedule/EventQuery.h"

#include <gtest/gtest.h>

namespace {

// The event that the cases below are tested against. Its type ends in a blank, and its place and
// first name go beyond ASCII, so trimming and case folding are tried on the event's side as well
// as the query's.
const EventTexts kEvent{.who = QStringLiteral("ABC"),
                        .type = QStringLiteral("Call "),
                        .summary = QStringLiteral("Ask about the invoice"),
                        .where = QStringLiteral("Café Lumière"),
                        .company = QStringLiteral("Northwind"),
                        .firstName = QStringLiteral("Zoë"),
                        .lastName = QStringLiteral("O'Brien")};

struct PassCase {
    const char* name;
    EventQuery query;
    bool passes;
};

void PrintTo(const PassCase& c, std::ostream* os)
{
    *os << c.name;
}

class EventQueryPasses : public ::testing::TestWithParam<PassCase> {};

TEST_P(EventQueryPasses, AsTheCaseSays)
{
    EXPECT_EQ(GetParam().query.passes(kEvent), GetParam().passes);
}

// Sets one filter and leaves the others empty; an empty filter asks for nothing, so the result of
// a case comes from this one alone.
EventQuery users(QStringList list)
{
    EventQuery q;
    q.users = std::move(list);
    return q;
}

EventQuery types(QStringList list)
{
    EventQuery q;
    q.types = std::move(list);
    return q;
}

EventQuery match(const QString& text)
{
    EventQuery q;
    q.match = text;
    return q;
}

// Users and types are compared whole: "AB" does not fit ABC, nor CALLBACK Call, though case and
// the blanks around a type do not count. A match is sought inside one text at a time, so "invoice
// café" fails although the summary ends with one word and the place begins with the other. First
// and last name count as one text, joined by a blank.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventQueryPasses,
    ::testing::Values(PassCase{"NothingAsked", EventQuery{}, true},
                      PassCase{"OneOfTheUsers", users({"DEF", "abc"}), true},
                      PassCase{"NoneOfTheUsers", users({"DEF", "AB"}), false},
                      PassCase{"TypeWithItsBlanksAndCase", types({" CALL"}), true},
                      PassCase{"OneOfTheTypes", types({"MEETING", "call"}), true},
                      PassCase{"ATypeThatBeginsTheSame", types({"CALLBACK"}), false},
                      PassCase{"MatchInSummary", match("INVOICE"), true},
                      PassCase{"MatchInWhereBeyondAscii", match("CAFÉ LUM"), true},
                      PassCase{"MatchInCompany", match("wind"), true},
                      PassCase{"MatchInFirstName", match("ZOË"), true},
                      PassCase{"MatchInLastNameWithItsQuote", match("o'b"), true},
                      PassCase{"MatchTheWholeName", match("zoë o'brien"), true},
                      PassCase{"MatchAcrossTwoFieldsIsNoMatch", match("invoice café"), false},
                      PassCase{"MatchInNoField", match("smith"), false},
                      PassCase{"MatchOfTheWhoIsNoMatch", match("ABC"), false},
                      PassCase{"MatchOfTheTypeIsNoMatch", match("call"), false},
                      PassCase{"EveryFilterHolds",
                               [] {
                                   EventQuery q = match("about");
                                   q.users = {"ABC"};
                                   q.types = {"call"};
                                   return q;
                               }(),
                               true},
                      PassCase{"OneFilterFails",
                               [] {
                                   EventQuery q = match("about");
                                   q.users = {"ABC"};
                                   // Text and user still fit, so a rule that took one fitting
                                   // filter as enough would let this event pass.
                                   q.types = {"MEETING"};
                                   return q;
                               }(),
                               false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(EventQueryHeading, StatesTypesTextAndOrderOnlyWhenAsked)
{
    EXPECT_EQ(EventQuery{}.headingText(), QString());
    // Users add nothing to this text; the heading states them in an entry of its own.
    EXPECT_EQ(users({"ABC", "DEF"}).headingText(), QString()) << "the heading's user entry";
    EventQuery q = types({"CALL", "MEETING"});
    // The quotes and the line break must come out escaped, which keeps the heading on one line and
    // the end of the quoted text plain.
    q.match = QStringLiteral("say \"hi\"\n");
    q.order = EventOrder::EarliestFirst;
    EXPECT_EQ(
        q.headingText(),
        QStringLiteral("Types CALL, MEETING. Matching \"say \\\"hi\\\"\\n\". Earliest first."));
    EXPECT_EQ(types({"CALL"}).headingText(), QStringLiteral("Type CALL."));
}

} // namespace
