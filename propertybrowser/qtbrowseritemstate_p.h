// What the abstract browser tells its concrete browsers about an item beyond the
// item virtuals. Internal to the property browser; GUI thread only.
#pragma once

class QtBrowserItem;

// True from the start of the removal of the item, or of an item above it, until it
// is deleted: itemRemoved is being called for the sub-tree that goes, children
// first, the item's own turn maybe yet to come.
bool qtBrowserItemIsLeaving(const QtBrowserItem *item);
