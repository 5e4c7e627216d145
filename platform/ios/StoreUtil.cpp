/*
 * Keeps a fixed table of made-up products: init fills it and getProduct hands out pointers into
 * it, which stay valid because the table is never resized or freed.
 */
#include "platform/ios/StoreUtil.h"

#include <cstdio>

namespace
{
StoreProduct g_products[StoreUtil::NumProducts];
}

void StoreUtil::init()
{
    static const char* const symbols[] = {"$", "\xE2\x82\xAC", "\xC2\xA3", "CHF"};
    static const char* const codes[] = {"USD", "EUR", "GBP", "CHF"};
    for (uint32_t n = 0; n < NumProducts; ++n) {
        StoreProduct& product = g_products[n];
        product.id = std::to_string(n);
        product.name = "Product " + product.id;
        product.description = "Description " + product.id;
        product.imageFilename = "data/placeables/store_greenhouse01.png";
        product.price = static_cast<float>(n) * 15.2f;
        char text[32];
        // The currencies repeat after four products: number 5 uses entry 1 and costs 76, so its
        // fallback text becomes "EUR 76.00".
        std::snprintf(text, sizeof(text), "%s %1.2f", symbols[n % 4], static_cast<double>(product.price));
        product.priceText = text;
        std::snprintf(text, sizeof(text), "%s %1.2f", codes[n % 4], static_cast<double>(product.price));
        product.fallbackPriceText = text;
    }
}

void StoreUtil::update() {}

void StoreUtil::shutdown() {}

StoreProduct* StoreUtil::getProduct(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(NumProducts))
        return nullptr;
    return &g_products[index];
}
