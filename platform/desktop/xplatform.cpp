#include "xplatform.h"

xplatform platform;

xplatform::xplatform() = default;

xplatform::~xplatform() = default;
