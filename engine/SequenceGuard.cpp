/*
 * Keeps one shared count of nested sequences; only admitted guards raise it and later lower it.
 */
#include "engine/SequenceGuard.h"

namespace {

int depth = 0;

} // namespace

SequenceGuard::SequenceGuard()
    : admitted_(depth < MaxNestedSequences)
{
    if (admitted_)
        ++depth;
}

SequenceGuard::~SequenceGuard()
{
    if (admitted_)
        --depth;
}

int SequenceGuard::Depth() { return depth; }
