#pragma once

#include <QLocale>
#include <QString>

#include <gtest/gtest.h>

#include <ostream>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

// Runs each test under a chosen default locale and puts the previous one back.
class LocaleTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(saved_); }
    static void UseFrench() { QLocale::setDefault(QLocale(QLocale::French, QLocale::France)); }

private:
    QLocale saved_;
};

template <typename T>
class LocaleTestWithParam : public LocaleTest, public ::testing::WithParamInterface<T> {};
