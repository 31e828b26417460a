/*
 * Declares the billing commands as constant rows, each with its shape, help text, parameters and
 * API path; the List rows also name their columns. GroupCommands turns the rows into commands at
 * compile time, and BillingCommands returns a view of that static table, which stays valid for the
 * whole run.
 */
#include "commands/resource.h"

namespace vorn {

namespace {

constexpr Param kInvoiceListParams[] = {kPage, {"status", false, "Filter by status"}};
// The first two strings are the group and name of the invoice list row below; keep them in step.
constexpr ValueSource kInvoiceList{"billing", "invoices", "number"};
// The name "id" matches the {id} placeholder in that command's path.
constexpr Param kInvoiceParams[] = {{"id", true, "Invoice UUID", &kInvoiceList}};

constexpr std::string_view kInvoiceColumns[] = {"id", "status", "total", "currency", "due_date", "created_at"};
constexpr std::string_view kPaymentColumns[] = {"id", "amount", "status", "method", "created_at"};
constexpr std::string_view kServiceColumns[] = {"id", "name", "type", "status", "price", "billing_cycle", "renew_at"};

constexpr ResourceRow kRows[] = {
    {Shape::Get, "billing", "balance", "Show account balance", {}, "/api/billing/balance"},
    {Shape::Get, "billing", "summary", "Show billing summary", {}, "/api/billing/summary"},
    {Shape::Get, "billing", "usage", "Show usage breakdown", {}, "/api/billing/usage"},
    {Shape::List, "billing", "invoices", "List invoices", kInvoiceListParams, "/api/invoices", kInvoiceColumns},
    {Shape::Get, "billing", "invoice", "Get invoice details", kInvoiceParams, "/api/invoices/{id}"},
    {Shape::List, "billing", "payments", "List payments", kPageOnly, "/api/payments", kPaymentColumns},
    {Shape::Get, "billing", "credits", "Show credit balance", {}, "/api/credits"},
    {Shape::List, "billing", "services", "List active services", {}, "/api/billing/active-services", kServiceColumns},
};

constexpr auto kCommands = GroupCommands(kRows);

}  // namespace

std::span<const Command> BillingCommands() { return kCommands; }

}  // namespace vorn
