#include "diskapiclient.h"
