// A data source over the real link to a simulated adapter's pty, as the end
// to end page tests set it up: link settings as at start but for the port and
// the node id, a round every roundMs, and waits of kPtyWaitMs: far more than
// the device takes to answer on a busy machine, yet an id nobody answers at
// (three tries) costs seconds, not the stack's time-out.
#pragma once

#include "link/connectionsettings.h"
#include "pages/qcustomds.h"

#include <QString>

#include <cstdint>
#include <memory>

const int kPtyWaitMs = 1000;

inline std::unique_ptr<QCustomDS> dataSourceOnPty(const QString& portName, uint8_t nodeId, int roundMs)
{
    ConnectionSettings& s = connectionSettings();
    s = ConnectionSettings();
    s.portName = portName;
    s.nodeId = nodeId;
    s.responseTimeoutMs = kPtyWaitMs;
    auto ds = std::make_unique<QCustomDS>();
    DataSourceTiming t;
    t.roundIntervalMs = roundMs;
    t.probeWaitMs = kPtyWaitMs;
    t.writeWaitMs = kPtyWaitMs;
    ds->setTiming(t);
    return ds;
}
