// The files the EDS tests read: the sample device's EDS and what a helper wrote.
// QUILL_CLASSIC_DATA_DIR names the folder of the sample.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

// A file's bytes; empty when it cannot be read.
inline QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The sample device's EDS.
inline QByteArray fixture()
{
    return contents(QStringLiteral(QUILL_CLASSIC_DATA_DIR "/device.eds"));
}
