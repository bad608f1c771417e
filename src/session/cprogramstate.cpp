/*
 * Defines the constructor, which passes the parent on, and the destructor.
 */
#include "session/cprogramstate.h"

CProgramState::CProgramState(QObject* parent) : QObject(parent) {}

CProgramState::~CProgramState() = default;
