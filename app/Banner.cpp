// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/Banner.h"

#include "core/platform/SocketInfo.h"

#include <QtGlobal>
#include <boost/version.hpp>

#ifndef QM37_BUILD_MONTH
// Composes the short texts that name the program, its build and the libraries under it, each made
// afresh on every call from build macros and, for Qt, from the version the library reports while
// running.
#define QM37_BUILD_MONTH "unknown month"
#endif
#ifndef QM37_BUILD_DATE
// The day this source file was compiled: a build that leaves it alone keeps the older date.
#define QM37_BUILD_DATE __DATE__
#endif

namespace qm37
{

QString creditsLabel1()
{
    return QStringLiteral("Written in C++ with Qt %1, Boost.Beast and the C++ standard library")
        .arg(QString::fromLatin1(qVersion()));
}

QString creditsLabel2()
{
    return QStringLiteral("%1, by the QM37 developers").arg(QStringLiteral(QM37_BUILD_MONTH));
}

QString creditLine1()
{
    return QStringLiteral("QM37, by the QM37 developers, %1. It builds on the work of others: "
                          "Qt, Boost and GoogleTest.")
        .arg(QStringLiteral(QM37_BUILD_MONTH));
}

QString creditLine2()
{
    return QStringLiteral("QM37, the QM37 developers, built %1")
        .arg(QStringLiteral(QM37_BUILD_DATE));
}

QString socketBanner()
{
    return QStringLiteral(" UdpSocket " QM37_VERSION " (one-shot UDP sender of QM37) ");
}

QString httpBanner()
{
    return QStringLiteral(" HttpCli " QM37_VERSION
                          " (HTTP/1.x client of QM37 on Qt %1, Boost.Beast %2.%3) ")
        .arg(QString::fromLatin1(qVersion()))
        .arg(BOOST_VERSION / 100000)
        .arg(BOOST_VERSION / 100 % 1000);
}

QString socketLayerVersionText()
{
    return QString::fromStdString(qm37::socketLayerVersion());
}

} // namespace qm37
