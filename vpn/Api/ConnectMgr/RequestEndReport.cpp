/*
 * Keeps a per-thread stack of live reports: construction pushes, destruction restores the outer
 * one, so lifetimes must nest.
 */
#include "Api/ConnectMgr/RequestEndReport.h"

#include <utility>

thread_local const RequestEndReport* RequestEndReport::st_pCurrent = nullptr;

RequestEndReport::RequestEndReport(std::shared_ptr<RequestCancel> request, Kind kind)
    : m_pRequest(std::move(request)), m_kind(kind), m_pOuter(st_pCurrent)
{
    st_pCurrent = this;
}

RequestEndReport::~RequestEndReport()
{
    st_pCurrent = m_pOuter;
}
