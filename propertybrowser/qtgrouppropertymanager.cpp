/*
 * Manages properties that report no value and need no setup when added or removed.
 */
#include "propertybrowser/qtgrouppropertymanager.h"

QtGroupPropertyManager::QtGroupPropertyManager(QObject *parent) : QtAbstractPropertyManager(parent) {}

QtGroupPropertyManager::~QtGroupPropertyManager() = default;

// QtProperty::hasValue forwards here, so every property of this manager answers false.
bool QtGroupPropertyManager::hasValue(const QtProperty *) const { return false; }

void QtGroupPropertyManager::initializeProperty(QtProperty *) {}
