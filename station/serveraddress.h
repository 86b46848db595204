#pragma once

// Where a shared store's server is, from the address a station is given
// (RecordStore::isServer tells such an address from a file's path).
// Private to station/.
#include <QString>

// postgresql://user[:password]@host[:port]/database[?libpq options]
struct ServerAddress
{
    QString host;
    int port = 5432;
    QString user;
    QString password;
    QString database;
    QString options;           // libpq's key=value pairs, ';' apart
    QString display;           // the address without its password, for messages
    QString target;            // what a station's file notes a run is bound for
};

bool parseServerAddress(const QString &location, ServerAddress &address, QString &error);
