/*
 * Keeps the first stop only, storing its details before stopRequested() is emitted.
 */
#include "cli/system/StopSignal.h"

void StopSignal::request(const QString& name, int exitStatus)
{
    if (m_requested)
        return;
    m_requested = true;
    m_name = name;
    m_exitStatus = exitStatus;
    emit stopRequested();
}
