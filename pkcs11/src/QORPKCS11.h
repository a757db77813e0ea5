// The PKCS#11 library: module, slots, objects, PIN callbacks and messages.
#pragma once

#include "qorpkcs11/PKCS11Callbacks.h"
#include "qorpkcs11/PKCS11Module.h"
