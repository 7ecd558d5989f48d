#pragma once

// The product cards of the stock lists: what a card says, its photos, the model, the painted
// delegate with its keyboard, the actions and the full photo.
#include "features/expiry/foto_intera.h"
#include "features/expiry/item_card_actions.h"
#include "features/expiry/item_card_delegate.h"
#include "features/expiry/item_card_foto.h"
#include "features/expiry/item_card_model.h"
#include "features/expiry/item_card_testi.h"
