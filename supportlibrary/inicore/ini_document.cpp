#include "ini_document.h"
