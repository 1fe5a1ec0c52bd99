#include "cli/system/StopSignal.h"

void StopSignal::request(const QString& name)
{
    if (m_requested)
        return;
    m_requested = true;
    m_name = name;
    emit stopRequested();
}
