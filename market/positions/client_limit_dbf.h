#pragma once

// ClientPosLimitDbf: the client position limits file. A dBase III table
// (version byte 3, language driver 0) with the fields KOD_KONTR C 12,
// KOD_KLIENT C 5 and LOP N 10 0, text in CP866. The layout is fixed: a client
// code longer than five characters is cut, and the writer names the codes it
// cut so that the user can be told.

#include "platform/result.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace market {

struct ClientLimitRecord {
    QString Contract; // contract code
    QString Client;   // client code
    std::int32_t Limit = 0;
};

// Writes the records in order into path (a temporary file renamed over an
// existing one). cut receives, in order and once each, the client codes that
// did not fit.
platform::Status WriteClientPosLimitDbf(const QString &path, const std::vector<ClientLimitRecord> &records,
                                        QStringList *cut = nullptr);

// Reads the records of a file of that layout (fields found by name); deleted
// records are left out. A file of another layout is an error.
platform::Result<std::vector<ClientLimitRecord>> ReadClientPosLimitDbf(const QString &path);

} // namespace market
