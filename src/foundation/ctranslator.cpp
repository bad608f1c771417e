#include "foundation/ctranslator.h"

CTranslator::CTranslator(QObject* parent) : QObject(parent) {}
CTranslator::~CTranslator() = default;
