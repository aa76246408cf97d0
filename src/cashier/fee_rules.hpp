#pragma once
// The fee rules, split by what they hold: which fee a payment pays and the payments read once
// (payment_index), what a student owes, paid and has left (fee_amounts), and the payment the
// cashier records (payment_entry). Kept for the files that include them all at once.
#include "cashier/fee_amounts.hpp"
#include "cashier/payment_entry.hpp"
#include "cashier/payment_index.hpp"
