// Rows that make load, or that time one bound against another a loaded
// machine could run out first (a CPU-time bound against a wall-clock net),
// need the machine to themselves. Their test function runs twice: in the
// test's own CTest entry beside the rest of the suite, and in an entry that
// runs alone (quill_add_test_alone), which sets QUILL_MACHINE_ALONE. Each run
// takes its own rows and skips the others, so every row runs once.
#pragma once

#include <QTest>

inline bool machineAlone()
{
    return qEnvironmentVariableIsSet("QUILL_MACHINE_ALONE");
}

// In a test function: the row goes on only in the run it belongs to.
#define QUILL_ROW_ALONE(alone)                                                                          \
    do {                                                                                                \
        if (bool(alone) != machineAlone())                                                              \
            QSKIP(bool(alone) ? "needs the machine to itself: runs alone, with QUILL_MACHINE_ALONE=1"   \
                              : "runs beside the suite, in the test's own entry");                     \
    } while (0)
