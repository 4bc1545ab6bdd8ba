#pragma once

// The DBF files of the draft packages: one dBase III table per package with
// the fields ISIN, BS, PRICE, VOL, SUM, DEPONENT, CLIENT, COMMENT, VID,
// ACCOUNT and MD. The trading package and the auction package use the same
// fields with other widths; MD marks the package ("t" or "a"). Text is CP866,
// the language byte 0; a file is written to a temporary file and renamed.

#include "platform/result.h"

#include <QString>

#include <vector>

namespace orders {

struct DraftDbfLayout {
    int PriceWidth, PriceDecimals;
    int ClientWidth;
    int VidWidth;
    char Md;
};

// 129-byte records: PRICE N14.6, CLIENT C12, VID C8, MD "t".
inline constexpr DraftDbfLayout TradePacketDbf{14, 6, 12, 8, 't'};
// 122-byte records: PRICE N12.4, CLIENT C11, VID C4, MD "a".
inline constexpr DraftDbfLayout AuctionPacketDbf{12, 4, 11, 4, 'a'};

struct DraftDbfRecord {
    QString Isin;
    QString Bs;
    double Price = 0;
    double Vol = 0;
    double Sum = 0;
    QString Deponent;
    QString Client;
    QString Comment;
    QString Vid;
    QString Account;
    QString Md;
};

// Creates the file anew (an existing one is replaced).
platform::Status WriteDraftDbf(const QString &path, const DraftDbfLayout &layout,
                               const std::vector<DraftDbfRecord> &records);

// Reads every record by the field names (either layout); an error when the
// file cannot be read or a field is missing.
platform::Result<std::vector<DraftDbfRecord>> ReadDraftDbf(const QString &path);

} // namespace orders
