#pragma once

// A fixture for tests of the stand-in phone through its real protocol: a
// fresh phone on loopback, paired with this computer and found through a
// fake Discovery, and a call client for it.

#include "link/applink.h"
#include "link/store.h"
#include "support/fake_discovery.h"
#include "support/phone_sim.h"
#include "support/testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>

// Failures show the texts, not their UTF-16 units.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

namespace phone_calls {
// A refusal as the call client gives it, and the one for calls that need an
// open project when none is.
inline const QString refusal = QStringLiteral("ทำไม่ได้: ");
inline const QString noOpen = QStringLiteral("ทำไม่ได้: ยังไม่มีโปรเจกต์ที่เปิดอยู่ · เปิดโปรเจกต์ในแอปก่อน");
} // namespace phone_calls

class PhoneCallTest : public ::testing::Test {
protected:
    // A fresh phone (no events of an earlier one) with these options, and a
    // fresh call client for it.
    bool begin(const std::function<void(testing_support::PhoneSim::Options &)> &setUp = {})
    {
        phone.reset();
        testing_support::PhoneSim::Options options;
        if (setUp) setUp(options);
        phone = std::make_unique<testing_support::PhoneSim>(options);
        phone->pairWith(pair);
        if (!phone->start()) {
            ADD_FAILURE() << phone->failure().toStdString();
            return false;
        }
        fake.add(QStringLiteral("Phone"), phone->port());
        link = std::make_unique<AppLink>();
        return true;
    }
    // One call through the given client (this fixture's by default).
    QString ask(const char *method, const Json &p = Json::object(), AppLink *through = nullptr)
    {
        using namespace std::chrono_literals;
        return testing_support::runWithin(20s, (through ? through : link.get())->call(QString::fromUtf8(method), p));
    }

    testing_support::TempHome home;
    SavedPair pair{QStringLiteral("pair-app"), QByteArray(32, 'a'), QStringLiteral("iPhone")};
    testing_support::FakeDiscovery fake;
    std::unique_ptr<testing_support::PhoneSim> phone;
    std::unique_ptr<AppLink> link;
};
