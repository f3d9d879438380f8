// The web service's replies to reservation, profile, download and registration requests, through
// the request thread's dispatch (a temporary store) to requesters that read them as the scheduler
// and the start page do: every reservation of a list through ReservationData and its texts.
// Byte 0 picks the request type and whether it succeeded; the rest is the reply body.
// Checked: a download hands on the body unchanged with its tag; a reservation's session id keeps
// its fixed form; a successful profile reply enables start and join once; dates and offsets
// from the reply never overflow (UBSan).
#include "FuzzCheck.h"
#include "FuzzRequestThread.h"

#include "config/ReservationData.h"

#include <QCoreApplication>
#include <QDateTime>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

const int32_t TYPES[] = {WS_LIST_RESERVATIONS, WS_NEW_RESERVATION, WS_UPDATE_RESERVATION, WS_DELETE_RESERVATION,
                         WS_LOAD_PROFILES,     WS_SAVE_PROFILE,    WS_DELETE_PROFILE,     WS_DOWNLOAD_FILE,
                         WS_REGISTER_ACCOUNT};
const int64_t TAG = 0x1234567890;
// The record every reservation request carries here.
const QSharedPointer<ReservationData> s_record = QSharedPointer<ReservationData>::create();

void readReservation(const XMLItem& item)
{
    ReservationData r;
    r.fromXml(item);
    r.timeZoneText();
    QString date, time;
    r.startTexts(date, time);
    r.durationText(QStringLiteral("hours"), QStringLiteral("hour"), QStringLiteral("min"));
    r.occursToday(QDateTime(QDate(2026, 12, 15), QTime(15, 0)));
    QString key = r.key;
    key.remove(QLatin1Char('-'));
    const QString id = r.formattedSessionId();
    FUZZ_CHECK(id.size() == std::max<qsizetype>(key.size(), 6) + 2);
    FUZZ_CHECK(id[3] == QLatin1Char('-') && id[7] == QLatin1Char('-'));
}

class Requesters : public IWebServiceRequesters {
public:
    void onReservationReply(int type, const XMLItem& reply, const QSharedPointer<ReservationData>& record) override
    {
        FUZZ_CHECK(record == s_record);
        if (type == WS_LIST_RESERVATIONS) {
            const XMLItem& list = reply.child("list");
            for (int i = 0; i < list.children.size(); ++i)
                readReservation(*list.children[i]);
        } else if (type == WS_NEW_RESERVATION) {
            QString::fromLatin1(reply.child("session").child("key").text.c_str());
        }
        reply.child("err_code").text.toInt();
    }
    void onReservationFailed(int, const XMLItem& reply, const QSharedPointer<ReservationData>& record, int) override
    {
        FUZZ_CHECK(record == s_record);
        reply.child("err_code").text.toInt();
    }
    void enableStartAndJoin() override { ++enabled; }
    void onDownload(int64_t tag, const ByteArray& bytes) override { download(tag, bytes); }
    void onDownloadFailed(int64_t tag, const ByteArray& bytes) override { download(tag, bytes); }
    void onRegistrationReply(const XMLItem& reply) override { reply.child("err_code").text.toInt(); }
    void onRegistrationFailed() override {}
    void onUpdateManifest(const XMLItem&) override { FUZZ_CHECK(false); }
    void onUpdateCheckFailed(int) override { FUZZ_CHECK(false); }

    ByteArray sent;
    int enabled = 0;

private:
    void download(int64_t tag, const ByteArray& bytes)
    {
        FUZZ_CHECK(tag == TAG);
        FUZZ_CHECK(bytes.size() == sent.size());
        FUZZ_CHECK(sent.size() == 0 || memcmp(bytes.data(), sent.data(), (size_t)sent.size()) == 0);
    }
};

std::unique_ptr<FuzzRequestThread> s_web;
Requesters s_requesters;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    s_web = std::make_unique<FuzzRequestThread>(&s_requesters);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    auto* request = new WebServiceRequest;
    request->type = TYPES[(data[0] & 0x7f) % (sizeof TYPES / sizeof TYPES[0])];
    request->tag = TAG;
    request->reservation = s_record;
    const bool success = (data[0] & 0x80) == 0;
    if (request->type == WS_DOWNLOAD_FILE || request->type == WS_REGISTER_ACCOUNT)
        request->url = "http://127.0.0.1/download/png";
    const char sentProfile[] = "<xml><pcmd>save</pcmd><id>8</id></xml>";
    if (request->type == WS_SAVE_PROFILE || request->type == WS_DELETE_PROFILE)
        request->body.setRange(0, sentProfile, (int)sizeof sentProfile - 1);
    request->reply.setRange(0, (const char*)data + 1, (int)size - 1);
    s_requesters.sent = request->reply;
    const int enabled = s_requesters.enabled;
    const int32_t type = request->type;
    s_web->thread.dispatchResponse(request, success ? WS_RESULT_SUCCESS : WS_RESULT_BAD_RESPONSE);
    // The turn of the GUI loop the reply ends with: every write of the store posts an update
    // event, and undelivered they piled up for the whole run.
    QCoreApplication::sendPostedEvents();

    const bool profile = type == WS_LOAD_PROFILES || type == WS_SAVE_PROFILE || type == WS_DELETE_PROFILE;
    FUZZ_CHECK(s_requesters.enabled == enabled + (profile && success ? 1 : 0));
    // Kept to the next input, the copy looked like a leak of this one: libFuzzer then ran the
    // input again and scanned the whole heap for leaks after every input.
    s_requesters.sent.removeAll();
    return 0;
}
