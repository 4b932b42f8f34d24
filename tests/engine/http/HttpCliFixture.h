// SPDX-License-Identifier: GPL-3.0-or-later
// The HTTP client set up as a reading sets it up, against a scripted server
// on loopback, with every event it reports recorded.
#pragma once

#include "engine/http/HttpCli.h"
#include "engine/http/ReadingRequest.h"
#include "tests/support/QtPrinters.h"
#include "tests/support/ScriptedHttpServer.h"

#include <QBuffer>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

namespace qm37::test
{

using namespace std::chrono_literals;
using Script = ScriptedHttpServer::Script;
using S = ScriptedHttpServer;

inline const QByteArray kAccept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
inline const QByteArray kAgent = "Mozilla/4.0 (compatible; ICS)";

inline QByteArray postBytes(const QByteArray& target, const QByteArray& host)
{
    return "POST " + target + " HTTP/1.0\r\nAccept: " + kAccept +
           "\r\nConnection: Keep-Alive\r\nContent-Type: text/plain\r\nUser-Agent: " + kAgent +
           "\r\nHost: " + host + "\r\nContent-Length: 0\r\n\r\n";
}

inline QByteArray getBytes(const QByteArray& target, const QByteArray& host)
{
    return "GET " + target + " HTTP/1.0\r\nAccept: " + kAccept +
           "\r\nConnection: Keep-Alive\r\nUser-Agent: " + kAgent + "\r\nHost: " + host + "\r\n\r\n";
}

// The client set up as the reading cycle sets it up, with every event
// recorded and each body kept as a separate document.
class HttpCliTest : public ::testing::Test, public HttpCli::Events
{
  protected:
    HttpCliTest()
    {
        setUpReadingRequest(client, &sendStream, QStringLiteral("127.0.0.1"), QStringLiteral("80"));
        client.setTimeout(10s);
        sendStream.open(QIODevice::ReadWrite);
    }

    void requestLine(QString& line) override
    {
        commands << line;
        events << QStringLiteral("cmd> ") + line;
    }
    void documentBegin() override
    {
        events << QStringLiteral("begin ") + client.docName();
        document.close();
        document.setData(QByteArray());
        document.open(QIODevice::WriteOnly);
        if (!keepOwnStream)
            client.setRcvdStream(&document);
        if (onBegin)
            onBegin();
    }
    void documentEnd() override
    {
        events << QStringLiteral("end");
        documents << document.data();
        if (!keepOwnStream)
            client.setRcvdStream(nullptr);
    }
    void requestDone(quint16 errCode) override { events << QStringLiteral("done %1").arg(errCode); }

    // Posts to url; the reason phrase when post() throws EHttpException.
    std::optional<std::string> post(const QString& url)
    {
        client.setUrl(url);
        commands.clear();
        events.clear();
        documents.clear();
        try {
            client.post();
        } catch (const EHttpException& e) {
            return e.what();
        }
        return std::nullopt;
    }

    // The events other than the request lines.
    QStringList outcome() const { return events.filter(QRegularExpression("^(?!cmd> )")); }

    ScriptedHttpServer server;
    HttpCli client{*this};
    QBuffer sendStream;
    QBuffer document;
    bool keepOwnStream = false;
    // What a test does besides, as a body begins.
    std::function<void()> onBegin;
    QStringList commands;
    QStringList events;
    QList<QByteArray> documents;
};

inline QByteArray hostOf(const ScriptedHttpServer& server)
{
    return "127.0.0.1:" + QByteArray::number(server.port());
}

} // namespace qm37::test
