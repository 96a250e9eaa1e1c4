// The correction of person addresses: FixCISAddress's rule, and step 50's re-derivation with
// the name copies that follow a changed last name.
#include "maintenance/addresscorrection.h"

#include <gtest/gtest.h>

#include "mailboxfixture.h"

namespace qvtest {
namespace {

TEST(FixCISAddress, MendsUserIdsOnly) {
    struct Case {
        const char* address;
        const char* fixed;  // nullptr: left as it is
    };
    const Case cases[] = {
        {"76543.210", "76543,210"},
        {"76543, 210", "76543,210"},
        {"[76543,210]", "76543,210"},
        {"[76543.210]", "76543,210"},
        {"76543.210@CompuServe.COM", "76543,210"},
        {"76543.210@compuserve.com", "76543,210"},
        {"76543,210", nullptr},
        {"76543.210@other.com", nullptr},
        // Member names at the service, and other names with a full stop, are addresses too.
        {"john@compuserve.com", nullptr},
        {"john.smith@compuserve.com", nullptr},
        {"john.smith", nullptr},
        {"[john,doe]", nullptr},
        // Shorter than four characters; a separator in one of the last two places.
        {"1.2", nullptr},
        {"1234.5", nullptr},
        // A comma before a full stop keeps the full stop.
        {"123,45.678", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        std::string address = c.address;
        EXPECT_EQ(qv::FixCISAddress(address), c.fixed != nullptr) << c.address;
        EXPECT_EQ(address, c.fixed != nullptr ? c.fixed : c.address) << c.address;
    }
}

TEST(FixCISAddress, WorksOnThePersonBuffer) {
    qv::PER.ADDRESS = "[76543.210]";
    EXPECT_EQ(qv::FixCISAddress(), 1);
    EXPECT_EQ(qv::PER.ADDRESS.str(), "76543,210");
    EXPECT_EQ(qv::FixCISAddress(), 0);
}

// A re-derived person whose last name changes takes its mails' name copies along; one whose
// last name stays the same leaves the mails untouched; "CSINET" inside a word triggers nothing.
TEST(AddressCorrection, NameCopiesFollowTheLastName) {
    MailBox b(1);
    b.persons({{1, "Owner", "me@home.org"},
               {2, "Garbage", "x\xB3y", 0, "Bob Jones CSINET:bob@host.com"},
               {3, "Smith", "", 0, "Ann Smith CSINET:ann@host.com"},
               {4, "Old", "old@x.org", 0, "Al Old XCSINET:al@host.com"}});
    b.mails({{301, "a", at(8, 0), 2, 1, 0, "a"},
             {302, "b", at(8, 0), 1, 2, 0, "b"},
             {303, "c", at(8, 0), 3, 1, 0, "c"}});
    std::map<std::string, int> writes;
    qv::setWriteFault([&](const qv::DataFile& f) {
        ++writes[f.decl().label()];
        return qv::Error{};
    });
    qv::OP_CLOSE(qv::kOpen, 5, 13);
    qv::AddressCorrection step(true);
    qv::JobCore core(false);
    step.start(core);
    qv::StepResult r = qv::StepResult::more;
    while (r == qv::StepResult::more) {
        r = step.tick(core);
        step.pause();
    }
    qv::OP_CLOSE(qv::kClose, 5, 13);
    qv::setWriteFault({});
    ASSERT_EQ(r, qv::StepResult::done);
    EXPECT_EQ(step.rederived(), 2);
    EXPECT_EQ(writes, (std::map<std::string, int>{{"Person", 2}, {"Mail", 2}}));
    const auto persons = b.personRows();
    EXPECT_EQ(persons.at(2).address, "bob");
    EXPECT_EQ(persons.at(2).last, "Jones");
    EXPECT_EQ(persons.at(3).address, "ann");
    EXPECT_EQ(persons.at(4).address, "old@x.org");
    const auto headers = b.headers();
    EXPECT_EQ(headers.at(301).fromAlpha, "Jones");
    EXPECT_EQ(headers.at(301).pairAlpha, "Jones");
    EXPECT_EQ(headers.at(302).toAlpha, "Jones");
    EXPECT_EQ(headers.at(303).fromAlpha, "Smith");
}

}  // namespace
}  // namespace qvtest
