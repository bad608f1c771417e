/*
 * Holds a task's CommandInfo and error state and sends its reports; the work itself is left to
 * run() and stop() in derived classes. failTask and completeTask lead to the same single
 * taskCompleted, while signalError leaves the task going.
 */
#include "commands/cqueueable.h"

#include "foundation/clogger.h"

void registerCommandMetaTypes() {
    registerFoundationMetaTypes();
    qRegisterMetaType<Exception>("Exception");
    qRegisterMetaType<CQueueable*>("CQueueable*");
    qRegisterMetaType<CommandInfo>("CommandInfo");
}

// A null info is replaced by an empty CommandInfo, so commandIdentifier() has a record to return
// in either case.
CQueueable::CQueueable(QObject* parent, CommandInfo* info)
    : QObject(parent), m_commandInfo(info ? info : new CommandInfo) {
    registerCommandMetaTypes();
}

CQueueable::~CQueueable() {
    delete m_commandInfo;
}

CommandInfo* CQueueable::commandIdentifier() const {
    return m_commandInfo;
}

QString CQueueable::identifierString() const {
    return identifierString(m_commandInfo->addonGuid, m_commandInfo->mappingGuid);
}

QString CQueueable::identifierString(QUuid const& addonGuid, QUuid const& mappingGuid) {
    return QStringLiteral("%0_%1").arg(addonGuid.toString(), mappingGuid.toString());
}

bool CQueueable::haveError() const {
    return m_error;
}

Exception CQueueable::error() const {
    return m_exception;
}

bool CQueueable::isCompleted() const {
    return m_finished;
}

void CQueueable::failTask(Exception const& error) {
    m_exception = error;
    CLogger::Log(error);
    // Sent before completeTask(), so the receiver learns the cause before it is told of the end.
    emit taskError(error);
    completeTask();
}

void CQueueable::signalError(Exception const& error) {
    CLogger::Log(error);
    emit taskError(error);
}

void CQueueable::completeTask() {
    // exchange returns the old value in one atomic step: even with two threads calling at once,
    // only the first sees false and emits.
    if (m_finished.exchange(true)) return;
    emit taskCompleted(this);
}

void CQueueable::pulse(qlonglong current, qlonglong total) {
    emit taskPulse(this, current, total);
}

void CQueueable::setHaveError(bool value) {
    m_error = value;
}

void CQueueable::setLastError(Exception const& error) {
    m_exception = error;
}
