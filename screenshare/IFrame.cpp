/*
 * Builds the frame without a parent, so no widget owns it.
 */
#include "screenshare/IFrame.h"

IFrame::IFrame() : QFrame(nullptr)
{
}

IFrame::~IFrame()
{
}
