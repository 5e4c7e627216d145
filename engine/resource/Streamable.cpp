/*
 * Keeps an object's queue pointer and its place in that queue in step, so that it is entered in
 * one queue at a time and leaves it before it is destroyed.
 */
#include "engine/resource/Streamable.h"

#include "engine/resource/StreamQueue.h"

Streamable::Streamable(StreamQueue* queue) : m_streamQueue(queue)
{
    if (m_streamQueue != nullptr)
        m_streamQueue->add(this);
}

Streamable::~Streamable()
{
    if (m_streamQueue != nullptr)
        m_streamQueue->remove(this);
}

void Streamable::enterStreamQueue(StreamQueue* queue)
{
    if (m_streamQueue != nullptr)
        m_streamQueue->remove(this);
    m_streamQueue = queue;
    if (m_streamQueue != nullptr)
        m_streamQueue->add(this);
}
